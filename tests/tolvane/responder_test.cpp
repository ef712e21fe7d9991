// The AdamNet responder fed directly, without sockets: the emulator's worked
// exchanges byte for byte, the refusals, and hostile input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "adamnet_responder.h"
#include "block_drive.h"
#include "clock_device.h"
#include "printer.h"
#include "tolvane_fixture.h"

using namespace tolvane_test;
using tolvane::AdamNetResponder;
using tolvane::BlockDrive;

namespace {

struct BufferSink final : tolvane::ReplySink {
    Bytes bytes;
    void send(const uint8_t* data, size_t count) override { bytes.insert(bytes.end(), data, data + count); }
};

// D1 holds a 4-block image, TAPE a 3-block data pack; D2-D4 are empty.
class Responder : public ::testing::Test {
protected:
    void SetUp() override {
        write_image(dir / "disk.dsk", 4);
        write_image(dir / "pack.ddp", 3);
        std::string why;
        ASSERT_TRUE(d1.mount(dir.path(), "disk.dsk", why)) << why;
        ASSERT_TRUE(tape.mount(dir.path(), "pack.ddp", why)) << why;
        log.clear();
    }

    Bytes send(const Bytes& msg) {
        sink.bytes.clear();
        responder.feed(msg.data(), msg.size(), now, sink);
        return sink.bytes;
    }

    TempDir dir;
    tolvane::LogRing log;
    BlockDrive d1{"D1"}, d2{"D2"}, d3{"D3"}, d4{"D4"}, tape{"TAPE"};
    AdamNetResponder responder{{&d1, &d2, &d3, &d4, &tape}, log};
    BufferSink sink;
    uint64_t now = 1000;
};

}  // namespace

TEST_F(Responder, StatusRepliesAndRefusals) {
    struct Case {
        uint8_t request;
        Bytes reply;
    };
    const Case cases[] = {
        {0x14, {0x84, 0x00, 0x04, 0x00, 0x00, 0x04}},  // D1 with media: 1024-byte blocks, block device, ready
        {0x15, {0x85, 0x00, 0x04, 0x00, 0x03, 0x07}},  // D2 empty: "no media"
        {0x18, {0x88, 0x00, 0x04, 0x00, 0x00, 0x04}},  // TAPE
        {0x12, {0xC2}},                                // printer: none attached here
        {0x19, {0xC9}},
        {0x1F, {0xCF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.request));
        EXPECT_EQ(send({c.request}), c.reply);
    }
}

TEST_F(Responder, BlockReadAsTheEmulatorDrivesIt) {
    // -> 64 00 05 02 00 00 00 00 02; <- 94; -> 44; <- 94; -> 34; <- B4 04 00 data xor
    EXPECT_EQ(send(block_number_msg(4, 2)), Bytes{0x94});
    EXPECT_EQ(send({0x44}), Bytes{0x94});
    EXPECT_EQ(send({0x44}), Bytes{0x94});  // the engine repeats receive requests while it waits
    EXPECT_EQ(send({0x34}), block_reply(4, block_of(2)));
    EXPECT_EQ(send({0x34}), block_reply(4, block_of(2)));  // and clear-to-send when the data is late

    // The last block of the data pack, sent in one chunk with a keepalive in between.
    EXPECT_EQ(send(block_number_msg(8, 2) + Bytes{0xD3, 0x48, 0x38}), (Bytes{0x98, 0x98} + block_reply(8, block_of(2))));
}

TEST_F(Responder, BlockWriteLandsInTheImageAtOnce) {
    Bytes data(1024);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xA5 ^ i);
    EXPECT_EQ(send(block_number_msg(4, 3)), Bytes{0x94});
    EXPECT_EQ(send(data_msg(4, data)), Bytes{0x94});

    const Bytes file = read_file(dir / "disk.dsk");
    ASSERT_EQ(file.size(), 4u * 1024);  // never grows
    EXPECT_EQ(Bytes(file.begin() + 3 * 1024, file.end()), data);
    for (uint32_t b = 0; b < 3; ++b)
        EXPECT_EQ(Bytes(file.begin() + b * 1024, file.begin() + (b + 1) * 1024), block_of(b)) << "block " << b;

    // Reading it back through the drive gives the new data.
    EXPECT_EQ(send(block_number_msg(4, 3) + Bytes{0x44, 0x34}), (Bytes{0x94, 0x94} + block_reply(4, data)));
}

TEST_F(Responder, RequestsThatCannotBeServedAreRefused) {
    Bytes bad_block_number = block_number_msg(4, 1);
    bad_block_number.back() ^= 0xFF;
    Bytes bad_data = data_msg(4, Bytes(1024, 0x11));
    bad_data.back() ^= 0x01;
    struct Case {
        const char* what;
        Bytes request;
        Bytes reply;
    };
    const Case cases[] = {
        {"block past the end", block_number_msg(4, 4), {0xC4}},
        {"block number with all bits set", block_number_msg(4, 0xFFFFFFFF), {0xC4}},
        {"block past the end of the data pack", block_number_msg(8, 3), {0xC8}},
        {"drive without media", block_number_msg(5, 0), {0xC5}},
        {"receive request on an empty drive", {0x45}, {0xC5}},
        {"block number with a bad checksum", bad_block_number, {0xC4}},
        {"receive request without a block number", {0x44}, {0xC4}},
        {"clear to send without a block number", {0x34}, {0xC4}},
        {"data without a block number", data_msg(4, Bytes(1024, 0x22)), {0xC4}},
        {"block then data with a bad checksum", block_number_msg(4, 1) + bad_data, {0x94, 0xC4}},
        {"printer data", data_msg(2, Bytes(3, 'A')), {0xC2}},
        {"receive request from the printer", {0x42}, {0xC2}},
        {"block then reset forgets the block", block_number_msg(4, 1) + Bytes{0x04, 0x44}, {0x94, 0xC4}},
        {"resets and keepalives are not answered", {0x02, 0x04, 0x08, 0x0F, 0xD3, 0xD3}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        responder.restart();
        EXPECT_EQ(send(c.request), c.reply);
    }
    // Nothing was written by any of them.
    const Bytes file = read_file(dir / "disk.dsk");
    ASSERT_EQ(file.size(), 4u * 1024);
    for (uint32_t b = 0; b < 4; ++b)
        EXPECT_EQ(Bytes(file.begin() + b * 1024, file.begin() + (b + 1) * 1024), block_of(b));

    char text[4096];
    log.copy_recent(text, sizeof text);
    EXPECT_NE(std::strstr(text, "block 4 is outside disk.dsk (4 blocks)"), nullptr) << text;
    EXPECT_NE(std::strstr(text, "node 2"), nullptr) << text;
}

TEST_F(Responder, ReadOnlyImageRefusesWrites) {
    ::chmod((dir / "disk.dsk").c_str(), 0444);
    if (::access((dir / "disk.dsk").c_str(), W_OK) == 0) GTEST_SKIP() << "running as root: files stay writable";
    std::string why;
    ASSERT_TRUE(d1.mount(dir.path(), "disk.dsk", why)) << why;
    EXPECT_TRUE(d1.read_only());
    EXPECT_EQ(send(block_number_msg(4, 0) + data_msg(4, Bytes(1024, 0))), (Bytes{0x94, 0xC4}));
    EXPECT_EQ(send(Bytes{0x44, 0x34}), Bytes{0x94} + block_reply(4, block_of(0)));
}

TEST_F(Responder, MessagesSplitAnywhereGiveTheSameAnswers) {
    const Bytes stream = Bytes{0x14} + block_number_msg(4, 1) + Bytes{0x44, 0x34} + block_number_msg(4, 0) +
                         data_msg(4, block_of(3)) + Bytes{0x18};
    const Bytes expected = Bytes{0x84, 0x00, 0x04, 0x00, 0x00, 0x04, 0x94, 0x94} + block_reply(4, block_of(1)) +
                           Bytes{0x94, 0x94, 0x88, 0x00, 0x04, 0x00, 0x00, 0x04};
    sink.bytes.clear();
    for (uint8_t b : stream) responder.feed(&b, 1, now, sink);
    EXPECT_EQ(sink.bytes, expected);
    EXPECT_EQ(responder.buffered(), 0u);
}

TEST_F(Responder, ImpossibleOrStalledMessagesDoNotWedgeTheStream) {
    // A data header with a length no message has is skipped byte by byte.
    EXPECT_EQ(send({0x64, 0xFF, 0xFF, 0x14}), (Bytes{0x84, 0x00, 0x04, 0x00, 0x00, 0x04}));
    EXPECT_EQ(send({0x64, 0x00, 0x00, 0x14}), (Bytes{0x84, 0x00, 0x04, 0x00, 0x00, 0x04}));

    // A 1024-byte write whose body never comes swallows what follows until
    // it is given up whole; nothing of it is answered, and nothing more is
    // read on this connection. A new connection starts in step.
    EXPECT_EQ(send({0x64, 0x04, 0x00, 0x14}), Bytes{});
    EXPECT_FALSE(responder.expire_stalled(now + tolvane::kStallMs));
    EXPECT_TRUE(responder.expire_stalled(now + tolvane::kStallMs + 1));
    EXPECT_FALSE(responder.expire_stalled(now + 10 * tolvane::kStallMs)) << "given up once";
    EXPECT_EQ(responder.buffered(), 0u);
    EXPECT_EQ(send({0x14}), Bytes{});
    responder.restart();
    EXPECT_EQ(send({0x14}), (Bytes{0x84, 0x00, 0x04, 0x00, 0x00, 0x04}));
}

// A block write held up by a network stall longer than the stall limit,
// whose data happens to hold a block-number message and a data message for
// another block: none of it may be taken as commands.
TEST_F(Responder, StalledWriteIsDiscardedWholeNeverParsedFromItsMiddle) {
    Bytes data = block_number_msg(4, 2) + data_msg(4, Bytes(200, 0xEE));
    data.resize(1024, 0xD3);
    const Bytes write = data_msg(4, data);
    const Bytes first(write.begin(), write.begin() + 300), rest(write.begin() + 300, write.end());

    EXPECT_EQ(send(block_number_msg(4, 1)), Bytes{0x94});
    sink.bytes.clear();
    responder.feed(first.data(), first.size(), now, sink);
    EXPECT_FALSE(responder.expire_stalled(now + 1000)) << "not stalled yet";
    EXPECT_TRUE(responder.expire_stalled(now + 1001)) << "the connection is to be dropped";
    responder.feed(rest.data(), rest.size(), now + 1400, sink);  // what still comes is not parsed
    EXPECT_EQ(sink.bytes, Bytes{}) << "nothing acknowledged";
    EXPECT_EQ(responder.buffered(), 0u);
    Bytes file = read_file(dir / "disk.dsk");
    for (uint32_t b = 0; b < 4; ++b)
        EXPECT_EQ(Bytes(file.begin() + b * 1024, file.begin() + (b + 1) * 1024), block_of(b)) << "block " << b;

    // On the next connection the emulator's retry writes the intended block.
    responder.restart();
    EXPECT_EQ(send(block_number_msg(4, 1) + write), (Bytes{0x94, 0x94}));
    file = read_file(dir / "disk.dsk");
    EXPECT_EQ(Bytes(file.begin() + 1024, file.begin() + 2048), data);
    EXPECT_EQ(Bytes(file.begin() + 2048, file.begin() + 3072), block_of(2));

    char text[4096];
    log.copy_recent(text, sizeof text);
    EXPECT_NE(std::strstr(text, "incomplete"), nullptr) << text;
}

TEST_F(Responder, RandomBytesNeverGrowTheImagesOrTheBuffer) {
    std::mt19937 rng(1234);
    Bytes noise(300000);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    size_t at = 0;
    while (at < noise.size()) {
        const size_t n = std::min<size_t>(1 + rng() % 3000, noise.size() - at);
        responder.feed(noise.data() + at, n, now, sink);
        EXPECT_LE(responder.buffered(), 1028u);
        now += rng() % 700;
        if (responder.expire_stalled(now)) responder.restart();  // the client reconnects
        at += n;
    }
    EXPECT_EQ(read_file(dir / "disk.dsk").size(), 4u * 1024);
    EXPECT_EQ(read_file(dir / "pack.ddp").size(), 3u * 1024);
    // In step again on the next connection.
    responder.restart();
    EXPECT_EQ(send({0x14}), (Bytes{0x84, 0x00, 0x04, 0x00, 0x00, 0x04}));
}

// The printer and the clock behind the same responder, as EOS drives them.
class CharacterDevices : public Responder {
protected:
    void SetUp() override {
        Responder::SetUp();
        responder.attach(2, &printer);
        responder.attach(tolvane::kClockNode, &clock);
    }
    tolvane::PrinterOutput output{dir / "printer.txt"};
    tolvane::Printer printer{output, log};
    // 2024-02-29 13:05:09 local time, a Thursday.
    tolvane::ClockDevice clock{[] {
        std::tm t{};
        t.tm_year = 124, t.tm_mon = 1, t.tm_mday = 29, t.tm_hour = 13, t.tm_min = 5, t.tm_sec = 9, t.tm_isdst = -1;
        return std::mktime(&t);
    }};
};

TEST_F(CharacterDevices, ThePrinterAnswersStatusAndKeepsEveryByte) {
    // REQ_PR_STAT: 1024-byte messages, character device, ready.
    EXPECT_EQ(send({0x12}), (Bytes{0x82, 0x00, 0x04, 0x01, 0x00, 0x05}));
    // PR_CH and PR_BUFF: data messages, each acknowledged; a 5-byte one is
    // text, not a block number.
    EXPECT_EQ(send(data_msg(2, {'A'})), Bytes{0x92});
    EXPECT_EQ(send(data_msg(2, {'H', 'E', 'L', 'L', 'O'})), Bytes{0x92});
    EXPECT_EQ(send(data_msg(2, {'\r', '\n', '\f', 0xE9})), Bytes{0x92});
    Bytes bad = data_msg(2, {'x'});
    bad.back() ^= 1;
    EXPECT_EQ(send(bad), Bytes{0xC2});
    // The printer has nothing to send.
    EXPECT_EQ(send({0x42}), Bytes{0xC2});
    EXPECT_EQ(read_file(dir / "printer.txt"), (Bytes{'A', 'H', 'E', 'L', 'L', 'O', '\r', '\n', '\f', 0xE9}));
    EXPECT_EQ(tolvane::printer_text_utf8("A\r\n\f\xE9\x01"), "A\r\n\f\xC3\xA9\xEF\xBF\xBD");
}

TEST_F(CharacterDevices, TheClockGivesTheDateAndKeepsAnOffsetSetByEos) {
    EXPECT_EQ(send({0x13}), (Bytes{0x83, 0x09, 0x00, 0x01, 0x00, 0x08}));
    EXPECT_EQ(send({0x43}), Bytes{0x93});
    const Bytes now{124, 2, 29, 13, 5, 9, 4, 0xE8, 0x07};
    EXPECT_EQ(send({0x33}), (Bytes{0xB3, 0x00, 0x09} + now + Bytes{xor_of(now)}));

    // SET_DATE 1985-12-31: the day moves, the time of day stays the host's.
    EXPECT_EQ(send(data_msg(3, {85, 12, 31})), Bytes{0x93});
    const Bytes set{85, 12, 31, 13, 5, 9, 2, 0xC1, 0x07};
    EXPECT_EQ(send({0x33}), (Bytes{0xB3, 0x00, 0x09} + set + Bytes{xor_of(set)}));
    EXPECT_EQ(send(data_msg(3, {85, 2, 30})), Bytes{0xC3}) << "no such date";
    EXPECT_EQ(send(data_msg(3, {1, 2})), Bytes{0xC3});
    send({0x03});  // a device reset goes back to the host's date
    EXPECT_EQ(send({0x33}), (Bytes{0xB3, 0x00, 0x09} + now + Bytes{xor_of(now)}));
}

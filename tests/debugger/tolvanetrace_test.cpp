// The packet trace: BoIP bytes reassembled into AdamNet packets and decoded,
// polling collapsed into counted groups, the line ring and the counters.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "debugger/tolvanetrace.h"

namespace {

using bytes = std::vector<uint8_t>;

// A SEND (from the ADAM) or DATA (from a device) packet with its checksum.
bytes framed(uint8_t head, const bytes& payload, int bad = 0) {
    bytes b;
    b.reserve(payload.size() + 4);
    b.push_back(head);
    b.push_back(static_cast<uint8_t>(payload.size() >> 8));
    b.push_back(static_cast<uint8_t>(payload.size()));
    uint8_t sum = 0;
    for (uint8_t p : payload) {
        sum ^= p;
        b.push_back(p);
    }
    b.push_back(static_cast<uint8_t>(sum ^ bad));
    return b;
}

class PacketTrace : public ::testing::Test {
protected:
    std::unique_ptr<adamtolvane, void (*)(adamtolvane*)> t{adamtolvane_create(), adamtolvane_destroy};

    void adam(const bytes& b) { adamtolvane_feed(t.get(), ADAMTOLVANE_TO_DEVICE, b.data(), static_cast<int>(b.size())); }
    void device(const bytes& b) { adamtolvane_feed(t.get(), ADAMTOLVANE_TO_ADAM, b.data(), static_cast<int>(b.size())); }
    // The peripheral's bytes in pieces of `chunk`, as TCP may deliver them.
    void device_in_pieces(const bytes& b, size_t chunk) {
        for (size_t at = 0; at < b.size(); at += chunk)
            adamtolvane_feed(t.get(), ADAMTOLVANE_TO_ADAM, b.data() + at, static_cast<int>(std::min(chunk, b.size() - at)));
    }
    std::vector<adamtolvane_line> lines() {
        std::vector<adamtolvane_line> out(ADAMTOLVANE_LINES);
        out.resize(static_cast<size_t>(adamtolvane_read(t.get(), out.data(), ADAMTOLVANE_LINES)));
        return out;
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const adamtolvane_line& l : lines()) out.emplace_back(l.text);
        return out;
    }
    std::string state() {
        char buf[2048];
        adamtolvane_format_state(t.get(), buf, sizeof buf);
        return buf;
    }
};

const bytes k_block(1024, 0x5A);

}  // namespace

// The four worked exchanges of the BoIP engine, each decoded packet by packet.
TEST_F(PacketTrace, DecodesTheEnginesExchanges) {
    // Status of device 4.
    adam({0x14});
    device({0x84, 0x00, 0x04, 0x01, 0x00, 0x05});
    // Read of block 5 from device 4; the data block arrives in pieces.
    adam({0x64, 0x00, 0x05, 0x05, 0x00, 0x00, 0x00, 0x00, 0x05});
    device({0x94});
    adam({0x44});
    device({0x94});
    adam({0x34});
    device_in_pieces(framed(0xB4, k_block), 300);
    // Write of block 5 to device 4.
    adam({0x64, 0x00, 0x05, 0x05, 0x00, 0x00, 0x00, 0x00, 0x05});
    device({0x94});
    adam(framed(0x64, k_block));
    device({0x94});
    // Character read from device 2 with nothing available: CLR repeats.
    adam({0x42});
    device({0x92});
    adam({0x32});
    adam({0x32});
    adam({0x32});
    device({0xC2});

    const std::vector<std::string> expected = {
        "ADAM \u2192 D1 14 STATUS",
        "D1 \u2192 ADAM 84 STATUS block, max 1024, status 00, ck ok",
        "ADAM \u2192 D1 64 SEND block 5 (5 B, ck ok)",
        "D1 \u2192 ADAM 94 ACK",
        "ADAM \u2192 D1 44 RECEIVE",
        "D1 \u2192 ADAM 94 ACK",
        "ADAM \u2192 D1 34 CLR",
        "D1 \u2192 ADAM B4 DATA (1024 B, ck ok)",
        "ADAM \u2192 D1 64 SEND block 5 (5 B, ck ok)",
        "D1 \u2192 ADAM 94 ACK",
        "ADAM \u2192 D1 64 SEND (1024 B, ck ok)",
        "D1 \u2192 ADAM 94 ACK",
        "ADAM \u2192 PRN 42 RECEIVE",
        "PRN \u2192 ADAM 92 ACK",
        // Two CLRs alone, then the third one that the NAK answers.
        "ADAM \u2192 PRN 32 CLR \u00d72",
        "ADAM \u2192 PRN 32 CLR",
        "PRN \u2192 ADAM C2 NAK",
    };
    EXPECT_EQ(texts(), expected);

    const std::vector<adamtolvane_line> l = lines();
    EXPECT_EQ(l[2].payload_length, 5);
    EXPECT_EQ(l[7].length, 1028);
    EXPECT_EQ(l[7].payload_length, 1024);
    EXPECT_EQ(l[0].payload_length, -1);
    EXPECT_EQ(l[14].repeat, 2);
    EXPECT_EQ(l[15].repeat, 1);

    EXPECT_EQ(state(),
              "Sent     10 packets, 1053 B\n"
              "Received 8 packets, 1040 B\n"
              "Bad checksums 0\n"
              "\nAddress           Sent  Answered\n"
              " 2 PRN               4         2\n"
              " 4 D1                6         6\n"
              "   block, max 1024, status 00\n");
}

TEST_F(PacketTrace, PollingCollapsesIntoOneCountedGroup) {
    for (int k = 0; k < 100; ++k) {
        adam({0x1F});
        device({0x8F, 0x00, 0x04, 0x00, 0x00, 0x04});
    }
    const std::vector<adamtolvane_line> l = lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_STREQ(l[0].text, "ADAM \u2192 Tolvane 1F STATUS \u00d7100");
    EXPECT_STREQ(l[1].text, "Tolvane \u2192 ADAM 8F STATUS char, max 1024, status 00, ck ok \u00d7100");
    EXPECT_EQ(l[0].repeat, 100);
    EXPECT_EQ(l[1].repeat, 100);
    EXPECT_NE(l[0].serial, l[1].serial);
    // The counters still count every packet.
    uint32_t packets[2];
    adamtolvane_packets(t.get(), packets);
    EXPECT_EQ(packets[0], 100u);
    EXPECT_EQ(packets[1], 100u);

    // An exchange that then goes on differently is shown as it happened.
    adam({0x1F});
    device({0x8F, 0x00, 0x04, 0x00, 0x00, 0x04});
    device({0x9F});
    const std::vector<std::string> after = texts();
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[0], "ADAM \u2192 Tolvane 1F STATUS \u00d7100");
    EXPECT_EQ(after[2], "ADAM \u2192 Tolvane 1F STATUS");
    EXPECT_EQ(after[4], "Tolvane \u2192 ADAM 9F ACK");
}

TEST_F(PacketTrace, TolvaneCommandsChecksumsBlocksAndStrayBytes) {
    adam(framed(0x6F, {0xF8, 0x01, 0x02}));
    device(framed(0xBF, {0x00, 0x11}));
    device(framed(0xBF, {0x00}));                    // a second answer: no command
    adam(framed(0x69, {0x77}));                      // not a known command byte
    adam(framed(0x6F, {0xD2}, 0x40));                // bad checksum
    adam(framed(0x64, {0x10, 0x00, 0x00, 0x00, 0x00}));
    device({0xA3});
    const std::vector<adamtolvane_line> l = lines();
    ASSERT_EQ(l.size(), 7u);
    EXPECT_STREQ(l[0].text, "ADAM \u2192 Tolvane 6F SEND F8 MOUNT IMAGE (3 B, ck ok)");
    EXPECT_EQ(l[0].command, 0xF8);
    EXPECT_STREQ(l[1].text, "Tolvane \u2192 ADAM BF DATA F8 MOUNT IMAGE (2 B, ck ok)");
    EXPECT_EQ(l[1].command, 0xF8);
    EXPECT_STREQ(l[2].text, "Tolvane \u2192 ADAM BF DATA (1 B, ck ok)");
    EXPECT_EQ(l[2].command, -1);
    EXPECT_STREQ(l[3].text, "ADAM \u2192 NET 69 SEND 77 (1 B, ck ok)");
    EXPECT_STREQ(l[4].text, "ADAM \u2192 Tolvane 6F SEND D2 GET TIME (1 B, ck BAD)");
    EXPECT_STREQ(l[5].text, "ADAM \u2192 D1 64 SEND block 16 (5 B, ck ok)");
    EXPECT_STREQ(l[6].text, "? \u2192 ADAM A3, not a packet");
    EXPECT_EQ(l[6].node, -1);

    // A length beyond 1024 is not a packet either: its first byte goes alone.
    adam({0x6F, 0x04, 0x01});
    const std::vector<std::string> all = texts();
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all[7], "ADAM \u2192 ? 6F, not a packet");
    EXPECT_EQ(all[8], "ADAM \u2192 D1 04 RESET");

    const std::string s = state();
    EXPECT_NE(s.find("Bad checksums 1\n"), std::string::npos) << s;
    EXPECT_NE(s.find("Not packets   2\n"), std::string::npos) << s;
}

TEST_F(PacketTrace, ADataPacketCutShortByTheAdamIsCountedAndClearingKeepsCounters) {
    adam({0x34});
    device({0xB4, 0x04, 0x00, 1, 2, 3, 4, 5, 6, 7});
    adam({0x14});
    const std::vector<std::string> t1 = texts();
    ASSERT_EQ(t1.size(), 3u);
    EXPECT_EQ(t1[1], "D1 \u2192 ADAM B4 DATA (10 B, cut off)");
    const std::string before = state();
    EXPECT_NE(before.find("Cut off       1\n"), std::string::npos) << before;

    adamtolvane_clear(t.get());
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(state(), before);
    adam({0x14});
    ASSERT_EQ(lines().size(), 1u);
}

TEST_F(PacketTrace, KeepsTheNewest512Lines) {
    for (int k = 0; k < 600; ++k) adam({static_cast<uint8_t>(0x10 | (k % 2 ? 4 : 5))});
    // Alternating devices never repeat one exchange.
    const std::vector<adamtolvane_line> l = lines();
    ASSERT_EQ(l.size(), 512u);
    EXPECT_LT(l.front().serial, l.back().serial);
}

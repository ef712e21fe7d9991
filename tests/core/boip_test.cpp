// Tests of the BoIP engine against a peripheral on a loopback connection: the
// message exchanges of each request kind byte for byte, the priming of block
// reads, checksum retries, refusals and timeouts, stray bytes, connection
// replacement and loss, keepalives, the bus reset, and the AdamNet bridge
// handing requests to the engine.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "boip_peer.h"
#include "core/adamnet.h"
#include "core/net.h"
#include "machine_fixture.h"

namespace {

using namespace boiptest;

constexpr uint16_t k_dcb = 0xFEC4;

// Real sleeps: the timing checks below rely on the millisecond clock moving between dispatches, so
// they cannot be replaced by loops.
void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Drops every keepalive byte so exact-match checks see only request traffic, since keepalives may
// arrive at any moment while idle; any data byte equal to k_keepalive would be dropped too, so it
// is applied only to traffic of single-byte requests.
Bytes without_keepalives(const Bytes& b) {
    Bytes out;
    for (uint8_t x : b)
        if (x != k_keepalive) out.push_back(x);
    return out;
}

// Joins byte vectors in order, used to build a message from its header, payload and checksum
// pieces.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The DCB bytes the engine may write besides the buffer.
std::vector<std::pair<uint32_t, uint32_t>> dcb_fields(uint16_t d) {
    // Each pair is a start address and a byte count: the command/status byte at d, the two length
    // bytes at d+3 and the four status-reply bytes at d+17; unexpected_changes reports any other
    // RAM that differs.
    return {{d, 1}, {d + 3u, 2}, {d + 17u, 4}};
}

// Marks a device as already primed for a block, so the next read of that device and block goes to
// the peer at once instead of first failing with no answer as in
// BlockReadSucceedsOnTheSecondAttempt.
void prime(boip_engine* e, int device, uint32_t block) {
    e->primed[device] = 1;
    e->last_block[device] = block;
}

TEST(BoipExchange, StatusRequestAndReply) {
    Link l;
    ASSERT_TRUE(l.e);
    TraceLog trace;
    boip_set_trace(l.e, TraceLog::record, &trace);
    auto p = l.connect();
    l.guest.dcb(k_dcb, 1, 0x4000, 0, 4);
    const Ram before = l.guest.m->int_ram;

    // Each step is the bytes the peer should get from the engine and its reply; here one status
    // request out and a six-byte reply back.
    Script s(*p, {{{0x14}, {0x84, 0x11, 0x22, 0x33, 0x4F, 0x99}}});
    ASSERT_TRUE(l.run(k_dcb));
    EXPECT_EQ(s.join(), "");
    EXPECT_EQ(l.guest.status(k_dcb), k_done);
    // The fourth byte's low nibble fills both halves.
    EXPECT_EQ(l.guest.read(k_dcb + 17u, 4), (Bytes{0x11, 0x22, 0x33, 0xFF}));
    // A status request may change only the status byte and the four reply bytes, never the length
    // or buffer.
    EXPECT_EQ(unexpected_changes(before, l.guest.m->int_ram, dcb_fields(k_dcb)), "");

    // The trace callback saw exactly what crossed the wire.
    p->drain(20);
    // Direction 1 holds what the engine sent (equal to what the peer received) and direction 0
    // what it received.
    EXPECT_EQ(trace.joined(1), p->received);
    EXPECT_EQ(trace.joined(0), (Bytes{0x84, 0x11, 0x22, 0x33, 0x4F, 0x99}));
}

// The first read of an unprimed device and block fails at once so the guest retries; the retry
// sends the block-number message, then a receive request, then a clear to send, and the data reply
// fills the buffer.
TEST(BoipExchange, BlockReadSucceedsOnTheSecondAttempt) {
    Link l;
    ASSERT_TRUE(l.e);
    auto p = l.connect();
    l.guest.dcb(k_dcb, 4, 0x4000, 1024, 4, 5);
    const Ram before = l.guest.m->int_ram;

    // First attempt: failed at once, nothing sent.
    ASSERT_TRUE(l.run(k_dcb));
    EXPECT_EQ(l.guest.status(k_dcb), k_no_answer);
    EXPECT_EQ(without_keepalives(p->drain(20)), Bytes{});

    const Bytes data = pattern(1024, 0x3C);
    l.guest.at(k_dcb) = 4;  // the guest's retry
    Script s(*p, {{{0x64, 0x00, 0x05, 0x05, 0x00, 0x00, 0x00, 0x00, 0x05}, {0x94}},
                  {{0x44}, {0x94}},
                  {{0x34}, data_msg(4, data), {0x44}}});
    ASSERT_TRUE(l.run(k_dcb));
    EXPECT_EQ(s.join(), "");
    EXPECT_EQ(l.guest.status(k_dcb), k_done);
    EXPECT_EQ(l.guest.length(k_dcb), 1024);
    EXPECT_EQ(l.guest.read(0x4000, 1024), data);
    // The length bytes at d+3 may change on a read because the engine reports how many bytes
    // arrived.
    EXPECT_EQ(unexpected_changes(before, l.guest.m->int_ram, {{k_dcb, 1}, {k_dcb + 3u, 2}, {0x4000, 1024}}), "");
}

TEST(BoipExchange, BlockWriteSendsTheBufferAfterTheBlockNumber) {
    Link l;
    ASSERT_TRUE(l.e);
    auto p = l.connect();
    // DCB length -> bytes sent; the buffer wraps from 0xFFFF to 0x0000.
    const struct {
        uint16_t length;
        size_t sent;
    } cases[] = {{0x200, 0x200}, {0, 1024}, {2000, 1024}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("DCB length " + std::to_string(c.length));
        l.guest.dcb(k_dcb, 3, 0xFF00, c.length, 4, 5);
        // Reading the expected payload through guest.read at the same start and count gives the
        // bytes the engine must send, including any wrap past 0xFFFF.
        const Bytes data = l.guest.read(0xFF00, c.sent);
        // The data message is the command byte, the count high byte first, the payload and the XOR
        // of the payload bytes.
        Bytes msg = {0x64, static_cast<uint8_t>(c.sent >> 8), static_cast<uint8_t>(c.sent)};
        msg.insert(msg.end(), data.begin(), data.end());
        msg.push_back(xor_of(data));
        const Ram before = l.guest.m->int_ram;
        Script s(*p, {{{0x64, 0x00, 0x05, 0x05, 0x00, 0x00, 0x00, 0x00, 0x05}, {0x94}}, {msg, {0x94}}});
        ASSERT_TRUE(l.run(k_dcb));
        EXPECT_EQ(s.join(), "");
        EXPECT_EQ(l.guest.status(k_dcb), k_done);
        // Only the status byte may change: a write reports no length back.
        EXPECT_EQ(unexpected_changes(before, l.guest.m->int_ram, {{k_dcb, 1}}), "");
    }
}

TEST(BoipExchange, CharacterWriteWaitsForItsAcknowledge) {
    Link l;
    ASSERT_TRUE(l.e);
    auto p = l.connect();
    l.guest.dcb(k_dcb, 3, 0x5000, 3, 2);
    l.guest.write(0x5000, {'a', 'b', 'c'});
    // Device 2 gets its data in one message with no block-number message first; the checksum byte
    // is the XOR of the three characters.
    Script s(*p, {{{0x62, 0x00, 0x03, 'a', 'b', 'c', 'a' ^ 'b' ^ 'c'}, {0x92}}});
    ASSERT_TRUE(l.run(k_dcb));
    EXPECT_EQ(s.join(), "");
    EXPECT_EQ(l.guest.status(k_dcb), k_done);
}

// A character read: → 42; ← 92; → 32; ← the case's reply.
TEST(BoipExchange, CharacterReadOutcomes) {
    Link l;
    ASSERT_TRUE(l.e);
    auto p = l.connect();
    const Bytes abc = {'a', 'b', 'c'};
    Bytes bad = data_msg(2, abc);
    // Corrupts the final byte of a valid data message so the read must fail with k_no_answer.
    bad.back() ^= 0x01;
    const struct {
        const char* name;
        Bytes reply_to_receive;  // empty: acknowledge
        Bytes reply_to_clear;
        uint8_t status;  // 4: still pending
        Bytes delivered;
    } cases[] = {
        {"refused at once", {0xC2}, {}, 4, {}},
        {"refused after clear to send", {}, {0xC2}, 4, {}},
        {"empty data", {}, data_msg(2, {}), 4, {}},
        {"three characters", {}, data_msg(2, abc), k_done, abc},
        {"bad checksum", {}, bad, k_no_answer, {}},
        {"length above 1024", {}, {0xB2, 0x04, 0x01}, k_no_answer, {}},
    };
    // Cases: a refusal at either step, or a zero-length data reply, leaves the byte at 4 with
    // nothing written; three good characters are delivered with length 3; a bad checksum or a
    // declared length of 0x0401 (1025, above 1024) fails the request.
    uint16_t d = 0xE000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d = static_cast<uint16_t>(d + 0x40);  // a new DCB each time: no "nothing yet" memory
        l.guest.dcb(d, 4, 0x5000, 8, 2);
        // The buffer is filled with 0xEE so any write beyond the delivered bytes shows up as an
        // unexpected change.
        l.guest.write(0x5000, Bytes(8, 0xEE));
        const Ram before = l.guest.m->int_ram;
        std::vector<Step> steps;
        // A refused receive request ends the exchange with no clear to send; otherwise the peer
        // acknowledges and the clear to send gets the case's reply.
        if (!c.reply_to_receive.empty()) {
            steps.push_back({{0x42}, c.reply_to_receive, {0x32}});
        } else {
            steps.push_back({{0x42}, {0x92}, {0x32}});
            steps.push_back({{0x32}, c.reply_to_clear, {0x42}});
        }
        Script s(*p, steps);
        // Dispatched directly with the DCB's command and device rather than found by a scan.
        boip_dispatch(l.e, l.guest.m.get(), d, 4, 2);
        ASSERT_TRUE(l.settle());
        EXPECT_EQ(s.join(), "");
        EXPECT_EQ(l.guest.status(d), c.status);
        if (!c.delivered.empty()) {
            EXPECT_EQ(l.guest.length(d), c.delivered.size());
            EXPECT_EQ(l.guest.read(0x5000, c.delivered.size()), c.delivered);
            EXPECT_EQ(unexpected_changes(before, l.guest.m->int_ram, {{d, 1}, {d + 3u, 2}, {0x5000, 3}}), "");
        } else {
            EXPECT_EQ(unexpected_changes(before, l.guest.m->int_ram, {{d, 1}}), "");
        }
        p->drain(5);  // repeated requests still in flight
    }
}

TEST(BoipExchange, NothingYetIsOfferedAgainLaterAndGivenUpAfterThreeSeconds) {
    Link l;
    ASSERT_TRUE(l.e);
    auto p = l.connect();
    l.guest.dcb(k_dcb, 4, 0x5000, 1, 2);

    // The peer acknowledges the receive request but refuses the clear to send: it has nothing yet.
    Script first(*p, {{{0x42}, {0x92}}, {{0x32}, {0xC2}, {0x42}}});
    boip_dispatch(l.e, l.guest.m.get(), k_dcb, 4, 2);
    ASSERT_TRUE(l.settle());
    EXPECT_EQ(first.join(), "");
    EXPECT_EQ(l.guest.status(k_dcb), 4) << "nothing yet leaves the read pending";

    // Offered again at once: not yet.
    boip_dispatch(l.e, l.guest.m.get(), k_dcb, 4, 2);
    // A second offer within 10 ms leaves the engine in state 0 and sends no receive request, as
    // the count of 0x42 below checks.
    EXPECT_EQ(l.e->state, 0);
    const Bytes late = p->drain(10);  // clear-to-send repeats may still be in flight
    EXPECT_EQ(std::count(late.begin(), late.end(), 0x42), 0);

    // After 10 ms it is asked for again.
    sleep_ms(11);
    Script second(*p, {{{0x42}, {0xC2}, {0x32}}});
    boip_dispatch(l.e, l.guest.m.get(), k_dcb, 4, 2);
    ASSERT_TRUE(l.settle());
    EXPECT_EQ(second.join(), "");
    EXPECT_EQ(l.guest.status(k_dcb), 4);
    p->drain(5);

    // The same read claimed more than 3 s ago: the guest is told to give up.
    l.e->claim_time -= 3001;
    sleep_ms(11);
    Script third(*p, {{{0x42}, {0xC2}, {0x32}}});
    boip_dispatch(l.e, l.guest.m.get(), k_dcb, 4, 2);
    ASSERT_TRUE(l.settle());
    EXPECT_EQ(third.join(), "");
    EXPECT_EQ(l.guest.status(k_dcb), k_given_up);
    EXPECT_EQ(l.guest.length(k_dcb), 0);
}

TEST(BoipExchange, NetworkDevicesAreNotWaitedFor) {
    Link l;
    ASSERT_TRUE(l.e);
    auto p = l.connect();
    // A silent peer: device 2 repeats its receive request during the 12 ms
    // wait; device 10 sends it once and returns to the scan loop.
    for (int device : {2, 10}) {
        SCOPED_TRACE("device " + std::to_string(device));
        l.guest.dcb(k_dcb, 4, 0x5000, 1, device);
        boip_dispatch(l.e, l.guest.m.get(), k_dcb, 4, device);
        // Both devices reach state 7 right after dispatch; only how often the receive request is
        // repeated differs.
        EXPECT_EQ(l.e->state, 7);
        const Bytes sent = without_keepalives(p->drain(20));
        const uint8_t receive = static_cast<uint8_t>(0x40 | device);
        ASSERT_FALSE(sent.empty());
        // Every byte sent is the receive request 0x40|device, e.g. 0x42 for device 2 and 0x4A for
        // device 10.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), receive), static_cast<long>(sent.size()));
        if (device == 2) {
            EXPECT_GE(sent.size(), 2u);
        } else {
            EXPECT_EQ(sent.size(), 1u);
        }
        boip_bus_reset(l.e);  // abandon the request
        p->drain(10);
    }
}

TEST(BoipPriming, BlockReadsArePrimedPerDeviceAndBlock) {
    Link l;
    ASSERT_TRUE(l.e);
    auto p = l.connect();
    FakeDrive drive(*p);
    const struct {
        const char* name;
        uint8_t cmd;
        uint32_t block;
        uint8_t status;
    } steps[] = {
        {"first read of block 5", 4, 5, k_no_answer},
        {"retry of block 5", 4, 5, k_done},
        {"block 5 again", 4, 5, k_done},
        {"first read of block 6", 4, 6, k_no_answer},
        {"retry of block 6", 4, 6, k_done},
        {"write of block 6", 3, 6, k_done},
        {"read after the write", 4, 6, k_no_answer},
        {"retry after the write", 4, 6, k_done},
        {"bus reset", 0, 0, 0},
        {"read after the bus reset", 4, 6, k_no_answer},
        {"retry after the bus reset", 4, 6, k_done},
    };
    // Priming is per device and block: the first read of a new block, or of a block after a write
    // or a bus reset, fails at once with nothing sent; the retry and later reads of the same block
    // reach the drive.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.cmd == 0) {
            const size_t before = drive.count();
            boip_bus_reset(l.e);
            // Waits up to two seconds for the thirteen reset messages the drive should see, as
            // listed in the bus reset test.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (drive.count() < before + 13 && std::chrono::steady_clock::now() < until) sleep_ms(1);
            continue;
        }
        l.guest.dcb(k_dcb, s.cmd, 0x4000, 1024, 4, s.block);
        l.guest.write(0x4000, Bytes(1024, 0));
        const size_t before = drive.count();
        ASSERT_TRUE(l.run(k_dcb));
        EXPECT_EQ(l.guest.status(k_dcb), s.status);
        if (s.status == k_no_answer) {
            EXPECT_EQ(drive.count(), before) << "nothing sent";
        }
        if (s.status == k_done && s.cmd == 4) {
            EXPECT_EQ(l.guest.read(0x4000, 1024), FakeDrive::block_data(s.block));
            const auto msgs = drive.messages();
            ASSERT_GE(msgs.size(), before + 3);
            // For a successful read the drive's first new message is the block-number message for
            // the requested block.
            EXPECT_EQ(msgs[before], block_number_msg(4, s.block));
        }
    }
}

// The drive answers with a full block, but only the DCB's 256 bytes are stored and 256 is reported
// as the length.
TEST(BoipData, ReplyLongerThanTheDcbIsCutToItsLength) {
    Link l;
    ASSERT_TRUE(l.e);
    auto p = l.connect();
    FakeDrive drive(*p);
    prime(l.e, 4, 9);
    l.guest.dcb(k_dcb, 4, 0x4000, 256, 4, 9);
    const Ram before = l.guest.m->int_ram;
    ASSERT_TRUE(l.run(k_dcb));
    EXPECT_EQ(l.guest.status(k_dcb), k_done);
    EXPECT_EQ(l.guest.length(k_dcb), 256);
    const Bytes full = FakeDrive::block_data(9);
    EXPECT_EQ(l.guest.read(0x4000, 256), Bytes(full.begin(), full.begin() + 256));
    EXPECT_EQ(unexpected_changes(before, l.guest.m->int_ram, {{k_dcb, 1}, {k_dcb + 3u, 2}, {0x4000, 256}}), "");
}

// Four attempts in all: three bad replies then a good one succeed with no message on stderr; four
// bad replies fail the DCB, print the message and send no fifth clear to send.
TEST(BoipData, ChecksumMismatchIsRetriedThreeTimes) {
    const Bytes data = pattern(100, 0x11);
    Bytes bad = data_msg(4, data);
    // Flips one bit inside the payload, past the three-byte header, so the checksum no longer
    // matches.
    bad[10] ^= 0x40;
    for (int bad_replies : {3, 4}) {
        SCOPED_TRACE(std::to_string(bad_replies) + " bad replies");
        Link l;
        ASSERT_TRUE(l.e);
        auto p = l.connect();
        prime(l.e, 4, 5);
        // The DCB length is 0; the length of 100 checked below comes from the data reply.
        l.guest.dcb(k_dcb, 4, 0x4000, 0, 4, 5);
        std::vector<Step> steps = {{block_number_msg(4, 5), {0x94}}, {{0x44}, {0x94}}};
        for (int i = 0; i < bad_replies; ++i) steps.push_back({{0x34}, bad, {0x44}});
        if (bad_replies == 3) steps.push_back({{0x34}, data_msg(4, data)});
        // Stderr is captured around the exchange to check the engine's diagnostic line.
        testing::internal::CaptureStderr();
        Script s(*p, steps);
        ASSERT_TRUE(l.run(k_dcb));
        EXPECT_EQ(s.join(), "");
        const std::string err = testing::internal::GetCapturedStderr();
        const char* message = "adamcore boip: checksum mismatch dev 4 (failing the DCB so the guest can retry)\n";
        if (bad_replies == 3) {
            EXPECT_EQ(l.guest.status(k_dcb), k_done);
            EXPECT_EQ(l.guest.length(k_dcb), 100);
            EXPECT_EQ(err.find(message), std::string::npos);
        } else {
            EXPECT_EQ(l.guest.status(k_dcb), k_no_answer);
            EXPECT_NE(err.find(message), std::string::npos) << err;
            EXPECT_EQ(without_keepalives(p->drain(20)), Bytes{}) << "no fifth clear to send";
        }
    }
}

TEST(BoipFailure, RefusalsAndBadLengthsFailTheRequest) {
    const Bytes number = block_number_msg(4, 7);
    // A block write of 16 zero bytes: command and length 0x0010, the bytes, and a checksum of 0,
    // the XOR of zeros.
    const Bytes write_data = concat({{0x64, 0x00, 0x10}, Bytes(16, 0x00), {0x00}});
    const struct {
        const char* name;
        uint8_t cmd;
        int device;
        std::vector<Step> steps;
    } cases[] = {
        {"status refused", 1, 4, {{{0x14}, {0xC4}}}},
        {"block number refused", 4, 4, {{number, {0xC4}}}},
        {"receive request refused", 4, 4, {{number, {0x94}}, {{0x44}, {0xC4}}}},
        {"clear to send refused", 4, 4, {{number, {0x94}}, {{0x44}, {0x94}}, {{0x34}, {0xC4}, {0x44}}}},
        {"block data too long", 4, 4, {{number, {0x94}}, {{0x44}, {0x94}}, {{0x34}, {0xB4, 0x04, 0x01}, {0x44}}}},
        {"block write refused", 3, 4, {{number, {0xC4}}}},
        {"block write data refused", 3, 4, {{number, {0x94}}, {write_data, {0xC4}}}},
        {"character write refused", 3, 2, {{{0x62, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                            {0xC2}}}},
    };
    // One connection serves every case; each case re-primes device 4 for block 7 so reads go
    // straight to the peer, and each must end in k_no_answer with only the status byte changed.
    Link l;
    ASSERT_TRUE(l.e);
    auto p = l.connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prime(l.e, 4, 7);
        l.guest.dcb(k_dcb, c.cmd, 0x4000, 16, c.device, 7);
        l.guest.write(0x4000, Bytes(16, 0x00));
        const Ram before = l.guest.m->int_ram;
        Script s(*p, c.steps);
        ASSERT_TRUE(l.run(k_dcb));
        EXPECT_EQ(s.join(), "");
        EXPECT_EQ(l.guest.status(k_dcb), k_no_answer);
        EXPECT_EQ(unexpected_changes(before, l.guest.m->int_ram, {{k_dcb, 1}}), "");
        // Clears any repeated requests still in flight before the next case's script starts.
        p->drain(5);
    }
}

TEST(BoipFailure, UnansweredRequestFailsAfterFiveSeconds) {
    Link l;
    ASSERT_TRUE(l.e);
    auto p = l.connect();
    l.guest.dcb(k_dcb, 3, 0x4000, 4, 2);
    boip_dispatch(l.e, l.guest.m.get(), k_dcb, 3, 2);  // a write nobody acknowledges
    // The unacknowledged write leaves the engine in state 9, and a poll right away keeps the DCB
    // at 3.
    ASSERT_EQ(l.e->state, 9);
    boip_poll(l.e);
    EXPECT_EQ(l.guest.status(k_dcb), 3) << "still waiting";
    // Backdating the request time by 5001 ms crosses the five-second limit, so the next poll fails
    // the DCB and returns the engine to state 0.
    l.e->req_time -= 5001;
    boip_poll(l.e);
    EXPECT_EQ(l.guest.status(k_dcb), k_no_answer);
    EXPECT_EQ(l.e->state, 0);
}

// Status requests are repeated while unanswered: every 120 ms up to five
// times for a device not heard from; for one that answered within the last
// second, after 25 ms, and only when the request followed a keepalive.
TEST(BoipFailure, StatusRetries) {
    const struct {
        const char* name;
        bool answered_recently;
        bool right_after_keepalive;
        long requests;
    } cases[] = {
        {"device not heard from", false, false, 6},
        {"device answered recently", true, false, 1},
        {"device answered recently, request after a keepalive", true, true, 2},
    };
    // Worked counts: a device not heard from gets the request plus five repeats, six in all; one
    // heard from recently gets no repeat unless the request followed a keepalive, giving two.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Link l;
        ASSERT_TRUE(l.e);
        auto p = l.connect();
        const uint64_t now = net_now_ms();
        // Setting these fields chooses the case without real traffic: last_status_time of now
        // means answered within the last second, a keepalive_time 100 ms back means no keepalive
        // just before.
        l.e->last_status_time = c.answered_recently ? now : 0;
        l.e->keepalive_time = c.right_after_keepalive ? now : now - 100;
        l.guest.dcb(k_dcb, 1, 0x4000, 0, 5);
        sleep_ms(4);  // past the pause after the keepalive sent on connecting
        // Here the scan, not a direct dispatch, finds the DCB and starts the status exchange in
        // state 1.
        l.scan({k_dcb});
        ASSERT_EQ(l.e->state, 1);
        ASSERT_TRUE(l.settle());
        EXPECT_EQ(l.guest.status(k_dcb), k_no_answer);
        const Bytes sent = without_keepalives(p->drain(20));
        EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x15), c.requests) << hex(sent);
        // The count of 0x15 equals the byte total, so nothing but status requests for device 5
        // went out.
        EXPECT_EQ(static_cast<long>(sent.size()), c.requests) << hex(sent);
    }
}

TEST(BoipStray, BytesForOtherDevicesAreSkippedMessageByMessage) {
    Link l;
    ASSERT_TRUE(l.e);
    auto p = l.connect();
    l.guest.dcb(k_dcb, 1, 0x4000, 0, 4);
    // Each stray message hides a refusal for device 4 (C4) that would fail the
    // request if the stray were cut at the wrong place.
    const Bytes stray = {
        0x95,                                // acknowledge for device 5: one byte
        0x85, 0xC4, 0x00, 0x00, 0x00, 0x00,  // status reply for device 5: six bytes
        0xB5, 0x00, 0x02, 0xC4, 0xC4, 0x00,  // data for device 5: length + 4 bytes
        0x94,                                // an acknowledge is no status reply
        0x84, 0x12, 0x34, 0x56, 0x07, 0x00,  // the answer
    };
    Script s(*p, {{{0x14}, stray}});
    ASSERT_TRUE(l.run(k_dcb));
    EXPECT_EQ(s.join(), "");
    EXPECT_EQ(l.guest.status(k_dcb), k_done);
    // The answer's fourth byte 0x07 is stored as 0x77, its low nibble copied to both halves as in
    // the first test.
    EXPECT_EQ(l.guest.read(k_dcb + 17u, 4), (Bytes{0x12, 0x34, 0x56, 0x77}));
}

TEST(BoipConnection, SecondPeerReplacesTheFirstAndFailsTheRequest) {
    Link l;
    ASSERT_TRUE(l.e);
    auto first = l.connect();
    // The first-connect flag is reported once and then reads 0.
    EXPECT_EQ(boip_take_first_connect(l.e), 1);
    EXPECT_EQ(boip_take_first_connect(l.e), 0);

    l.guest.dcb(k_dcb, 1, 0x4000, 0, 4);
    ASSERT_TRUE(l.start(k_dcb));
    ASSERT_EQ(l.e->state, 1);
    testing::internal::CaptureStderr();
    auto second = l.connect();
    // Accepting a second peer drops the first with a diagnostic naming the state, fails the
    // pending status request and closes the first socket.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("adamcore boip: dropping connection (new-accept, state=1)\n"), std::string::npos) << err;
    EXPECT_EQ(l.guest.status(k_dcb), k_no_answer);
    EXPECT_TRUE(first->closed_by_engine(1000));
    EXPECT_EQ(boip_take_first_connect(l.e), 0) << "only the first connection ever counts";

    // The new peer serves the next request.
    l.guest.dcb(k_dcb, 1, 0x4000, 0, 4);
    FakeDrive drive(*second);
    ASSERT_TRUE(l.run(k_dcb));
    EXPECT_EQ(l.guest.status(k_dcb), k_done);
}

TEST(BoipConnection, PeerClosingMidTransferFailsTheRequest) {
    Link l;
    ASSERT_TRUE(l.e);
    auto p = l.connect();
    prime(l.e, 4, 1);
    l.guest.dcb(k_dcb, 4, 0x4000, 1024, 4, 1);
    const Ram before = l.guest.m->int_ram;
    Bytes partial = {0xB4, 0x04, 0x00};
    partial.resize(103, 0x5A);
    // In order, the peer thread takes the nine-byte block-number message and acknowledges it,
    // takes the receive request and acknowledges it, takes the clear to send 0x44, then sends the
    // header of a 1024-byte data message with only 100 payload bytes and closes.
    std::thread peer([&] {
        p->expect(9);
        p->send({0x94});
        p->expect(1);
        p->send({0x94});
        p->expect(1, {0x44});
        p->send(partial);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        p->close_now();
    });
    // The end of file mid-message drops the connection in state 4, fails the DCB and leaves the
    // buffer untouched.
    testing::internal::CaptureStderr();
    const bool ended = l.run(k_dcb);
    peer.join();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(l.guest.status(k_dcb), k_no_answer);
    EXPECT_FALSE(boip_connected(l.e));
    EXPECT_NE(err.find("adamcore boip: dropping connection (read-eof-or-error, state=4)\n"), std::string::npos)
        << err;
    EXPECT_EQ(unexpected_changes(before, l.guest.m->int_ram, {{k_dcb, 1}}), "");
}

TEST(BoipIdle, KeepalivesAboutEveryThreeHundredMilliseconds) {
    Link l;
    ASSERT_TRUE(l.e);
    TraceLog trace;
    boip_set_trace(l.e, TraceLog::record, &trace);
    auto p = l.connect();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    // Polled every half millisecond for one second while idle.
    while (std::chrono::steady_clock::now() < until) {
        boip_poll(l.e);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const Bytes sent = p->drain(20);
    // About four in one second; loose bounds, the host may be busy.
    EXPECT_GE(sent.size(), 2u);
    EXPECT_LE(sent.size(), 5u);
    EXPECT_EQ(without_keepalives(sent), Bytes{});
    EXPECT_EQ(trace.joined(1), sent);
    for (const auto& [direction, bytes] : trace.calls) EXPECT_EQ(bytes.size(), 1u);
}

// With a status request outstanding, a bus reset sends thirteen one-byte messages, 0x02 and 0x04
// to 0x0F, returns the engine to state 0 and leaves the DCB's command byte at 1 so the guest
// issues it again.
TEST(BoipReset, BusResetResetsEveryPeripheralDeviceAndAbandonsTheRequest) {
    Link l;
    ASSERT_TRUE(l.e);
    TraceLog trace;
    auto p = l.connect();
    l.guest.dcb(k_dcb, 1, 0x4000, 0, 4);
    ASSERT_TRUE(l.start(k_dcb));
    ASSERT_EQ(l.e->state, 1);
    p->drain(10);
    const size_t seen = p->received.size();
    // The trace is attached only after the request went out, so it records just the reset traffic.
    boip_set_trace(l.e, TraceLog::record, &trace);
    boip_bus_reset(l.e);
    EXPECT_EQ(l.e->state, 0);
    EXPECT_EQ(l.guest.status(k_dcb), 1) << "the guest starts over after a reset";
    p->drain(20);
    const Bytes expected = {0x02, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    EXPECT_EQ(Bytes(p->received.begin() + seen, p->received.end()), expected);
    ASSERT_EQ(trace.calls.size(), expected.size()) << "one callback per byte";
    EXPECT_EQ(trace.joined(1), expected);
}

// The engine behind the AdamNet bridge of a real machine.
struct Machine {
    mtest::Images im = mtest::quiet_images();
    mtest::MachinePtr mp;
    adamcore* m = nullptr;

    // Builds a machine whose options carry the BoIP port and host; coleco picks the ColecoVision
    // or ADAM variant used by rom_opts.
    Machine(int coleco, int port, const char* host = "127.0.0.1") {
        adamcore_opts o = mtest::rom_opts(im, coleco);
        o.boip_port = port;
        o.boip_host = host;
        mp = mtest::create(o);
        m = mp.get();
    }
    // Writes a DCB the scan will find: clears 0xFEC0, sets 0xFEC3 to the count of 21-byte DCBs up
    // to and including d, zeroes the DCB, then stores the command at d and the device at d+16;
    // e.g. d = 0xFEC4 + 21 gives (21 / 21) + 1 = 2.
    void dcb(uint16_t d, uint8_t cmd, int device) {
        uint8_t* ram = m->int_ram.data();
        ram[0xFEC0] = 0;
        ram[0xFEC3] = static_cast<uint8_t>((d - 0xFEC4) / 21 + 1);
        for (int k = 0; k < 21; ++k) ram[d + k] = 0;
        ram[d] = cmd;
        ram[d + 16] = static_cast<uint8_t>(device);
    }
    // Scan lines until `done` holds; false on timeout.
    template <class F>
    bool scan_until(F done, int timeout_ms = 2000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < until) {
            // The condition is tested after every scan pass, with a 100 microsecond pause between
            // passes.
            adamnet_scan(&m->an);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }
};

// For both machine kinds, the first connection sets pending_reset to 0 on an ADAM and leaves -1 on
// a ColecoVision; a status request on the second DCB is answered by the drive, and a bridge reset
// sends the thirteen reset messages ending in 0x0F.
TEST(BoipBridge, FirstConnectionResetsAnAdamAndRequestsReachThePeer) {
    for (int coleco : {0, 1}) {
        SCOPED_TRACE(coleco ? "ColecoVision" : "ADAM");
        const int port = free_port();
        ASSERT_GT(port, 0);
        Machine mc(coleco, port);
        ASSERT_TRUE(mc.m);
        ASSERT_TRUE(mc.m->an.boip) << "listening on port " << port;
        EXPECT_EQ(adamcore_boip_connected(mc.m), 0);
        TraceLog trace;
        adamcore_set_boip_trace(mc.m, TraceLog::record, &trace);

        Peer p(port);
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(mc.scan_until([&] { return adamcore_boip_connected(mc.m) == 1; }));
        EXPECT_EQ(mc.m->pending_reset.load(), coleco ? -1 : 0);

        FakeDrive drive(p);
        const uint16_t d = 0xFEC4 + 21;  // the second DCB; the first one is idle
        mc.dcb(d, 1, 4);
        ASSERT_TRUE(mc.scan_until([&] { return mc.m->int_ram[d] == k_done; }));
        // The drive's reply bytes 0x01 0x00 0x04 0x02 are stored with the fourth byte's low nibble
        // doubled into 0x22.
        EXPECT_EQ(Bytes(mc.m->int_ram.begin() + d + 17, mc.m->int_ram.begin() + d + 21),
                  (Bytes{0x01, 0x00, 0x04, 0x22}));

        // A bridge reset resets the bus.
        const size_t before = drive.count();
        adamnet_reset(&mc.m->an);
        ASSERT_TRUE(mc.scan_until([&] { return drive.count() >= before + 13; }));
        drive.stop();
        EXPECT_EQ(drive.messages().back(), Bytes{0x0F});
        // Direction 0 recorded only the drive's six-byte status reply; nothing else was received
        // by the engine.
        EXPECT_EQ(trace.joined(0), (Bytes{0x84, 0x01, 0x00, 0x04, 0x02, 0x00}));
    }
}

// A listener opened by the caller is taken over by the machine, which serves
// it and closes it, also when the machine cannot be built.
TEST(BoipBridge, MachineTakesOverAListeningSocket) {
    mtest::Images im = mtest::quiet_images();
    {
        const int sock = net_listen("127.0.0.1", 0);
        ASSERT_GE(sock, 0);
        const int port = net_local_port(sock);
        adamcore_opts o = mtest::rom_opts(im, 1);
        o.boip_listen_given = 1;
        o.boip_listen_sock = sock;
        o.boip_port = 1;  // ignored: the socket given is used
        mtest::MachinePtr mp = mtest::create(o);
        ASSERT_TRUE(mp);
        Peer p(port);
        ASSERT_TRUE(p.ok());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!adamcore_boip_connected(mp.get()) && std::chrono::steady_clock::now() < until)
            adamnet_scan(&mp->an);
        EXPECT_EQ(adamcore_boip_connected(mp.get()), 1);
        // Destroying the machine must close the given socket, so listening on the same port
        // succeeds again.
        mp.reset();
        const int again = net_listen("127.0.0.1", port);
        EXPECT_GE(again, 0) << "closed with the machine";
        net_close(again);
    }
    {
        const int sock = net_listen("127.0.0.1", 0);
        ASSERT_GE(sock, 0);
        const int port = net_local_port(sock);
        adamcore_opts o = mtest::rom_opts(im, 1);
        // A cart path that cannot be read makes creation fail; the given socket must still be
        // closed.
        o.cart_path = "/nonexistent/vessaro/cart.rom";
        o.boip_listen_given = 1;
        o.boip_listen_sock = sock;
        EXPECT_FALSE(mtest::create(o));
        const int again = net_listen("127.0.0.1", port);
        EXPECT_GE(again, 0) << "closed when the machine could not be built";
        net_close(again);
    }
}

TEST(BoipBridge, FailedListenerLeavesAMachineWithoutPeripheral) {
    // A host string that is not a dotted address makes the listener fail; the machine is still
    // built, with no engine.
    Machine mc(0, 1, "not-a-dotted-address");
    ASSERT_TRUE(mc.m) << "the machine is created anyway";
    EXPECT_EQ(mc.m->an.boip, nullptr);
    EXPECT_EQ(adamcore_boip_connected(mc.m), 0);
    // The trace setter is still callable when the machine has no engine.
    adamcore_set_boip_trace(mc.m, TraceLog::record, nullptr);
    mc.dcb(0xFEC4, 4, 4);
    adamnet_scan(&mc.m->an);
    // With no engine, a block read on device 4 is answered k_no_answer at the first scan.
    EXPECT_EQ(mc.m->int_ram[0xFEC4], k_no_answer);
}

}  // namespace

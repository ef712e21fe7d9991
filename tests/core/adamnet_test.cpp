// Tests of the AdamNet device bridge: the process and device control blocks
// the guest keeps in internal RAM, the keyboard device served from the key
// ring, requests for other devices with no peripheral attached, moving and
// resetting the PCB, and the key ring itself.
//
// The machine is an ADAM parked in a loop; the test writes the blocks as the
// guest would and lets scan lines go by.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine_fixture.h"

namespace {

using namespace mtest;

constexpr uint16_t k_pcb = 0xFEC0;
constexpr uint8_t k_done = 0x80, k_no_answer = 0x9B;

struct Bus {
    Images im = quiet_images();
    MachinePtr mp;
    adamcore* m = nullptr;
    Probe p{nullptr, 0};

    explicit Bus(int boip_port = 0, const char* boip_host = nullptr) {
        adamcore_opts o = rom_opts(im, 0);
        o.boip_port = boip_port;
        o.boip_host = boip_host;
        mp = create(o);
        m = mp.get();
        p = Probe(m, k_adam_probe);
    }

    void poke(uint16_t a, uint8_t v) { adamcore_poke(m, a, v); }
    void poke16(uint16_t a, uint16_t v) {
        poke(a, static_cast<uint8_t>(v));
        poke(static_cast<uint16_t>(a + 1), static_cast<uint8_t>(v >> 8));
    }
    uint8_t peek(uint16_t a) { return adamcore_peek(m, a); }
    uint16_t peek16(uint16_t a) { return static_cast<uint16_t>(peek(a) | peek(static_cast<uint16_t>(a + 1)) << 8); }

    void pcb(uint16_t at, uint8_t cmd, uint16_t next, uint8_t count) {
        poke(at, cmd);
        poke16(static_cast<uint16_t>(at + 1), next);
        poke(static_cast<uint16_t>(at + 3), count);
    }
    static uint16_t dcb_at(uint16_t pcb_at, int i) { return static_cast<uint16_t>(pcb_at + 4 + 21 * i); }
    void dcb(uint16_t at, uint8_t cmd, uint16_t buf, uint16_t len, uint8_t device, uint32_t block = 0) {
        for (int k = 0; k < 21; ++k) poke(static_cast<uint16_t>(at + k), 0);
        poke(at, cmd);
        poke16(static_cast<uint16_t>(at + 1), buf);
        poke16(static_cast<uint16_t>(at + 3), len);
        for (int k = 0; k < 4; ++k) poke(static_cast<uint16_t>(at + 5 + k), static_cast<uint8_t>(block >> (8 * k)));
        poke(static_cast<uint16_t>(at + 16), device);
    }
    void scan() { p.next_line(); }
    // Command 3 moves the PCB; the old one answers 0x83.
    void move_pcb(uint16_t from, uint16_t to) {
        pcb(from, 3, to, 0);
        scan();
        ASSERT_EQ(peek(from), 0x83);
    }
};

TEST(AdamNetBridge, OtherDevicesFailAtOnceWithoutPeripheral) {
    for (uint8_t device : {0x00, 0x02, 0x04, 0x05, 0x08, 0x09, 0x0F, 0x14}) {
        for (uint8_t cmd = 1; cmd <= 4; ++cmd) {
            SCOPED_TRACE("device byte " + std::to_string(device) + ", command " + std::to_string(cmd));
            Bus b;
            ASSERT_TRUE(b.m);
            b.pcb(k_pcb, 0, 0, 1);
            b.dcb(Bus::dcb_at(k_pcb, 0), 0, 0xC000, 1024, device, 7);
            b.p.write(Bus::dcb_at(k_pcb, 0), cmd);  // the guest's write, in the middle of a line
            EXPECT_EQ(b.peek(0xFEC4), cmd);
            b.scan();
            EXPECT_EQ(b.peek(0xFEC4), k_no_answer) << "answered on the next scan line";
            EXPECT_EQ(b.peek16(0xFEC7), 1024) << "length untouched";
            EXPECT_EQ(b.peek(0xC000), 0);
        }
    }
}

TEST(AdamNetBridge, NoListenerStillRuns) {
    Bus b(1, "256.1.1.1");  // cannot be opened: the bridge runs without an engine
    ASSERT_TRUE(b.m);
    EXPECT_EQ(adamcore_boip_connected(b.m), 0);
    adamcore_set_boip_trace(b.m, [](void*, int, const uint8_t*, int) {}, nullptr);
    b.pcb(k_pcb, 0, 0, 1);
    b.dcb(0xFEC4, 4, 0xC000, 1024, 4);
    b.scan();
    EXPECT_EQ(b.peek(0xFEC4), k_no_answer);
}

TEST(AdamNetBridge, OnlyPendingCommandsAreServed) {
    Bus b;
    ASSERT_TRUE(b.m);
    const uint8_t not_pending[] = {0x00, 0x05, 0x80, 0x83, 0x9B, 0xFF};
    b.pcb(k_pcb, 0, 0, sizeof not_pending);
    for (size_t i = 0; i < sizeof not_pending; ++i) b.dcb(Bus::dcb_at(k_pcb, static_cast<int>(i)), not_pending[i], 0xC000, 8, 4);
    adamcore_inject_key(b.m, 'k');
    b.scan();
    b.scan();
    for (size_t i = 0; i < sizeof not_pending; ++i) EXPECT_EQ(b.peek(Bus::dcb_at(k_pcb, static_cast<int>(i))), not_pending[i]);
    b.pcb(k_pcb, 0, 0, 0);  // no DCBs: a pending one after the PCB is not looked at
    b.dcb(0xFEC4, 4, 0xC000, 8, 1);
    b.scan();
    EXPECT_EQ(b.peek(0xFEC4), 4);
}

TEST(AdamNetBridge, CountAbove32IsTreatedAs32) {
    for (int count : {32, 40, 255}) {
        SCOPED_TRACE(count);
        Bus b;
        ASSERT_TRUE(b.m);
        b.move_pcb(k_pcb, 0xC000);  // room for 255 blocks below the top of memory
        b.pcb(0xC000, 0, 0, static_cast<uint8_t>(count));
        for (int i = 0; i < count; ++i) b.dcb(Bus::dcb_at(0xC000, i), 4, 0x8000, 16, 4);
        b.scan();
        for (int i = 0; i < count; ++i) EXPECT_EQ(b.peek(Bus::dcb_at(0xC000, i)), i < 32 ? k_no_answer : 4) << "DCB " << i;
    }
}

// ---------------------------------------------------------------------------
// Keyboard

TEST(AdamNetKeyboard, ReadDeliversQueuedKeys) {
    struct Case {
        const char* what;
        uint16_t length;
        std::string queued;
        std::string delivered;
    };
    for (const Case& c : {Case{"length 0 reads one key", 0, "xyz", "x"},
                          Case{"length 1", 1, "xyz", "x"},
                          Case{"length 8 with 3 keys queued", 8, "abc", "abc"},
                          Case{"length 2 with 3 keys queued", 2, "abc", "ab"}}) {
        SCOPED_TRACE(c.what);
        Bus b;
        ASSERT_TRUE(b.m);
        for (char k : c.queued) adamcore_inject_key(b.m, k);
        b.pcb(k_pcb, 0, 0, 2);
        b.dcb(0xFEC4, 0, 0, 0, 4);  // another device's idle block comes first
        b.dcb(Bus::dcb_at(k_pcb, 1), 4, 0xC000, c.length, 1);
        b.scan();
        const uint16_t dcb = Bus::dcb_at(k_pcb, 1);
        EXPECT_EQ(b.peek(dcb), k_done);
        EXPECT_EQ(b.peek16(static_cast<uint16_t>(dcb + 3)), c.delivered.size());
        for (size_t j = 0; j < c.delivered.size(); ++j) EXPECT_EQ(b.peek(static_cast<uint16_t>(0xC000 + j)), c.delivered[j]);
        EXPECT_EQ(b.peek(static_cast<uint16_t>(0xC000 + c.delivered.size())), 0) << "nothing past the count";

        // What was left stays queued for the next read.
        b.dcb(dcb, 4, 0xD000, 100, 1);
        b.scan();
        const std::string rest = c.queued.substr(c.delivered.size());
        if (rest.empty()) {
            EXPECT_EQ(b.peek(dcb), 4) << "an empty ring leaves the read pending";
        } else {
            EXPECT_EQ(b.peek(dcb), k_done);
            EXPECT_EQ(b.peek16(static_cast<uint16_t>(dcb + 3)), rest.size());
            EXPECT_EQ(b.peek(0xD000), rest[0]);
        }
    }
}

TEST(AdamNetKeyboard, ReadWaitsForAKey) {
    Bus b;
    ASSERT_TRUE(b.m);
    b.pcb(k_pcb, 0, 0, 1);
    b.dcb(0xFEC4, 4, 0xC000, 0, 0xF1);  // device 1 in bits 0-3
    for (int k = 0; k < 5; ++k) b.scan();
    EXPECT_EQ(b.peek(0xFEC4), 4);
    EXPECT_EQ(b.peek16(0xFEC7), 0);
    adamcore_inject_key(b.m, 0x85);  // Smart key V
    b.scan();
    EXPECT_EQ(b.peek(0xFEC4), k_done);
    EXPECT_EQ(b.peek(0xC000), 0x85);
    EXPECT_EQ(b.peek16(0xFEC7), 1);
}

TEST(AdamNetKeyboard, StatusResetAndWrite) {
    Bus b;
    ASSERT_TRUE(b.m);
    b.pcb(k_pcb, 0, 0, 1);

    b.dcb(0xFEC4, 1, 0xC000, 0, 1);
    for (int k = 17; k <= 20; ++k) b.poke(static_cast<uint16_t>(0xFEC4 + k), 0xEE);
    b.scan();
    EXPECT_EQ(b.peek(0xFEC4), k_done);
    EXPECT_EQ(b.peek(0xFEC4 + 17), 1);
    EXPECT_EQ(b.peek(0xFEC4 + 18), 0);
    EXPECT_EQ(b.peek(0xFEC4 + 19), 0);
    EXPECT_EQ(b.peek(0xFEC4 + 20), 1);

    adamcore_inject_key(b.m, 'q');
    b.dcb(0xFEC4, 3, 0xC000, 4, 1);  // write: data ignored, the ring untouched
    b.poke(0xC000, 'w');
    b.scan();
    EXPECT_EQ(b.peek(0xFEC4), k_done);
    EXPECT_EQ(b.peek(0xC000), 'w');

    adamcore_inject_key(b.m, 'r');
    b.dcb(0xFEC4, 2, 0, 0, 1);  // reset: empties the ring
    b.scan();
    EXPECT_EQ(b.peek(0xFEC4), k_done);
    b.dcb(0xFEC4, 4, 0xC100, 8, 1);
    b.scan();
    EXPECT_EQ(b.peek(0xFEC4), 4) << "nothing left to read";
    adamcore_inject_key(b.m, 's');
    b.scan();
    EXPECT_EQ(b.peek(0xFEC4), k_done);
    EXPECT_EQ(b.peek16(0xFEC7), 1);
    EXPECT_EQ(b.peek(0xC100), 's');
}

TEST(AdamNetKeyboard, FullRingDropsNewKeys) {
    Bus b;
    ASSERT_TRUE(b.m);
    for (int k = 0; k < 300; ++k) adamcore_inject_key(b.m, 0x100 + k);  // only the low byte is kept
    b.pcb(k_pcb, 0, 0, 1);
    b.dcb(0xFEC4, 4, 0xC000, 1000, 1);
    b.scan();
    ASSERT_EQ(b.peek(0xFEC4), k_done);
    ASSERT_EQ(b.peek16(0xFEC7), 255) << "a ring of 256 holds 255 keys";
    for (int k = 0; k < 255; ++k) ASSERT_EQ(b.peek(static_cast<uint16_t>(0xC000 + k)), k) << k;

    // Emptied, it takes keys again, across the wrap of its counters.
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 200; ++k) adamcore_inject_key(b.m, 'a' + k % 26);
        b.dcb(0xFEC4, 4, 0xC000, 1000, 1);
        b.scan();
        ASSERT_EQ(b.peek16(0xFEC7), 200);
        EXPECT_EQ(b.peek(0xC000 + 199), 'a' + 199 % 26);
    }
}

// ---------------------------------------------------------------------------
// The PCB

TEST(AdamNetPcb, CommandsOneAndTwoAnswerAndEndTheScan) {
    for (uint8_t cmd : {1, 2}) {
        SCOPED_TRACE(+cmd);
        Bus b;
        ASSERT_TRUE(b.m);
        b.pcb(k_pcb, cmd, 0, 1);
        b.dcb(0xFEC4, 4, 0xC000, 8, 4);
        b.scan();
        EXPECT_EQ(b.peek(k_pcb), 0x80 | cmd);
        EXPECT_EQ(b.peek(0xFEC4), 4) << "not looked at on that line";
        b.scan();
        EXPECT_EQ(b.peek(k_pcb), 0x80 | cmd);
        EXPECT_EQ(b.peek(0xFEC4), k_no_answer);
    }
}

TEST(AdamNetPcb, CommandThreeMovesIt) {
    Bus b;
    ASSERT_TRUE(b.m);
    b.pcb(k_pcb, 3, 0xFE00, 1);
    b.dcb(0xFEC4, 4, 0xC000, 8, 4);
    b.pcb(0xFE00, 0, 0, 1);
    b.dcb(0xFE04, 4, 0xC000, 8, 4);
    b.scan();
    EXPECT_EQ(b.peek(k_pcb), 0x83);
    EXPECT_EQ(b.peek(0xFEC4), 4);
    EXPECT_EQ(b.peek(0xFE04), 4) << "the scan ends with the move";
    b.scan();
    EXPECT_EQ(b.peek(0xFE04), k_no_answer) << "the next scan reads the PCB at 0xFE00";
    EXPECT_EQ(b.peek(0xFEC4), 4) << "the old PCB's blocks are no longer looked at";
}

TEST(AdamNetPcb, BlocksLiveInInternalRamWhateverTheBanking) {
    Bus b;
    ASSERT_TRUE(b.m);
    b.pcb(k_pcb, 0, 0, 2);
    b.dcb(0xFEC4, 4, 0xC000, 0, 1);
    b.dcb(Bus::dcb_at(k_pcb, 1), 4, 0xC000, 8, 4);
    b.p.out(0x7F, 0x08);  // expansion RAM above
    adamcore_inject_key(b.m, 'e');
    b.scan();
    EXPECT_EQ(b.peek(0xFEC4), 0) << "expansion RAM untouched";
    EXPECT_EQ(b.peek(0xC000), 0);
    b.p.out(0x7F, 0x00);
    EXPECT_EQ(b.peek(0xFEC4), k_done);
    EXPECT_EQ(b.peek(0xC000), 'e');
    EXPECT_EQ(b.peek(Bus::dcb_at(k_pcb, 1)), k_no_answer);
}

TEST(AdamNetPcb, AddressesWrapAt64K) {
    Bus b;
    ASSERT_TRUE(b.m);
    b.p.out(0x7F, 0x01);  // internal RAM in both halves: plant the probe below
    for (uint16_t k = 0; k < k_probe_size; ++k) b.poke(k_adam_probe + k, k_probe[k]);
    b.move_pcb(k_pcb, 0xFFF0);
    b.pcb(0xFFF0, 0, 0, 1);
    b.dcb(0xFFF4, 0, 0xFFFF, 2, 0);  // its device byte is at 0x0004
    b.poke(0x0004, 1);
    b.poke(0xFFF4, 4);
    adamcore_inject_key(b.m, 'L');
    adamcore_inject_key(b.m, 'M');
    b.scan();
    EXPECT_EQ(b.peek(0xFFF4), k_done);
    EXPECT_EQ(b.peek(0xFFFF), 'L');
    EXPECT_EQ(b.peek(0x0000), 'M');
}

TEST(AdamNetPcb, BridgeResetOnFallingEdgeOfPort3FBit0) {
    struct Case {
        uint8_t first, second;
        bool resets;
    };
    for (const Case& c : {Case{0x01, 0x00, true}, Case{0x00, 0x00, false}, Case{0x01, 0x01, false},
                          Case{0x00, 0x01, false}, Case{0x03, 0x02, true}, Case{0xFF, 0xFE, true},
                          Case{0x01, 0x02, true}, Case{0x02, 0x00, false}}) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        Bus b;
        ASSERT_TRUE(b.m);
        b.move_pcb(k_pcb, 0xFE00);
        b.p.out(0x3F, c.first);
        b.p.out(0x3F, c.second);
        b.pcb(k_pcb, 1, 0, 0);
        b.pcb(0xFE00, 2, 0, 0);
        b.scan();
        EXPECT_EQ(b.peek(k_pcb), c.resets ? 0x81 : 0x01);
        EXPECT_EQ(b.peek(0xFE00), c.resets ? 0x02 : 0x82);
    }
}

TEST(AdamNetPcb, MachineResetsReturnItTo0xFEC0) {
    for (int game : {0, 1}) {
        SCOPED_TRACE(game ? "game reset" : "computer reset");
        Bus b;
        ASSERT_TRUE(b.m);
        b.move_pcb(k_pcb, 0xFE00);
        adamcore_request_reset(b.m, game);
        adamcore_run_frame(b.m);  // finishes the frame in progress
        adamcore_run_frame(b.m);  // resets
        if (game) b.p.out(0x7F, 0x03);  // internal RAM above again, for the test's pokes
        b.pcb(k_pcb, 1, 0, 0);
        b.pcb(0xFE00, 2, 0, 0);
        b.scan();
        EXPECT_EQ(b.peek(k_pcb), 0x81);
        EXPECT_EQ(b.peek(0xFE00), 0x02);
    }
}

// ---------------------------------------------------------------------------
// Trace

// Runs in a child process: the switch is read once per process. Exit code 0
// when stderr got exactly the expected lines.
int trace_scenario() {
    const std::string log = (std::filesystem::temp_directory_path() / "vessaro_an_trace.txt").string();
    if (!std::freopen(log.c_str(), "w", stderr)) return 10;
    setenv("ADAMCORE_AN_TRACE", "1", 1);
    {
        Bus b;
        b.pcb(k_pcb, 0, 0, 1);
        b.dcb(0xFEC4, 4, 0xC000, 0, 1, 0x12345);  // a keyboard read waiting for a key
        for (int k = 0; k < 10; ++k) b.scan();
        b.dcb(0xFEC4, 3, 0xC100, 1024, 0x04, 0x0102);  // then a disk write
        b.scan();
        if (b.peek(0xFEC4) != k_no_answer) return 11;
    }
    std::fflush(stderr);
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::filesystem::remove(log);
    if (lines.size() != 2) return 12;  // the waiting read is printed once
    // Milliseconds in a field of at least 8, then the request.
    const char* want[] = {"] AN: dcb=FEC4 dev=1 cmd=4 len=0 blk=9029 buf=C000",
                          "] AN: dcb=FEC4 dev=4 cmd=3 len=1024 blk=258 buf=C100"};
    for (int k = 0; k < 2; ++k) {
        const std::string& line = lines[static_cast<size_t>(k)];
        const size_t close = line.find(']');
        if (close == std::string::npos || close < 9) return 13 + k;
        // "[", padding spaces, then at least one digit up to the "]".
        const std::string stamp = line.substr(1, close - 1);
        const size_t digits = stamp.find_first_not_of(' ');
        if (line[0] != '[' || digits == std::string::npos ||
            stamp.find_first_not_of("0123456789", digits) != std::string::npos)
            return 13 + k;
        if (line.substr(close) != want[k]) return 15 + k;
    }
    return 0;
}

TEST(AdamNetTrace, PendingRequestsPrintedOnceEach) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, where the switch is still unread
    EXPECT_EXIT(std::exit(trace_scenario()), ::testing::ExitedWithCode(0), "");
}

}  // namespace

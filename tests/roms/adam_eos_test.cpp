// The EOS services as a program sees them: called through the jump table
// with no peripheral on the bus, every device request ends at once with "no
// answer" (or an EOS error), reads are tried again as the link needs, and a
// bus that never answers cannot hold a caller for ever.
#include <algorithm>
#include <sstream>

#include "tests/roms/adam_machine.h"

extern const unsigned char guest_eos_services[];
extern const unsigned guest_eos_services_size;
extern const unsigned char guest_eos_timeout[];
extern const unsigned guest_eos_timeout_size;

using namespace adamtest;

namespace {

constexpr uint8_t kCarry = 0x01;
constexpr uint8_t kZero = 0x40;
constexpr uint8_t kNoAnswer = 0x9B;

struct CallResult {
    const char* call;
    uint8_t a;
    bool carry;
};

// What each call of the guest returns, in its order.
constexpr CallResult kExpected[] = {
    {"READ_BLOCK disk 1", kNoAnswer, true},
    {"WRITE_BLOCK disk 1", kNoAnswer, true},
    {"RD_1_BLOCK data pack", kNoAnswer, true},
    {"READ_BLOCK device 12 (no DCB)", 1, true},
    {"REQUEST_STATUS disk 1", kNoAnswer, true},
    {"REQ_KBD_STAT (A = its status byte)", 1, false},
    {"PR_CH", kNoAnswer, true},
    {"PR_BUFF", kNoAnswer, true},
    {"START_RD_1_BLOCK", 0, false},
    {"END_RD_1_BLOCK", kNoAnswer, true},
    {"OPEN_FILE with no file buffer", 7, true},
    {"slot FC57h (not built)", 23, true},
    {"SYNC", 0, false},
    {"SOFT_RES_DEV disk 2", kNoAnswer, true},
    {"GET_DCB_ADDR", 0, false},
    {"GET_PCB_ADDR", 0, false},
    {"END_RD_KBD without a key (A = 0)", 0, false},
    {"RELOC_PCB", 0, false},
    {"REQ_KBD_STAT at the moved PCB", 1, false},
    {"HARD_RESET_NET", 0, false},
    {"REQ_KBD_STAT after the bus reset", 1, false},
};

constexpr uint16_t kResults = 0x9800;
constexpr uint16_t kPhase = 0x98FF;

TEST(AdamEos, ServicesWithoutPeripheral) {
    AdamMachine a;
    ASSERT_GT(boot_to_word_processor(a), 0);
    a.watch_requests();
    a.poke_block(0x9000, guest_eos_services, guest_eos_services_size);
    a.jump(0x9000, 0x9000);
    ASSERT_GT(a.run_until([&] { return a.peek(kPhase) == 0x11; }, 60), 0) << "the calls did not all return";

    for (size_t i = 0; i < std::size(kExpected); ++i) {
        const uint8_t ra = a.peek(static_cast<uint16_t>(kResults + 2 * i));
        const uint8_t rf = a.peek(static_cast<uint16_t>(kResults + 2 * i + 1));
        EXPECT_EQ(ra, kExpected[i].a) << kExpected[i].call;
        EXPECT_EQ((rf & kCarry) != 0, kExpected[i].carry) << kExpected[i].call;
        if (ra == 0 && !kExpected[i].carry) {
            EXPECT_NE(rf & kZero, 0) << kExpected[i].call << ": Z with A = 0";
        }
    }
    EXPECT_EQ(a.peek16(0x9880), kPcb + 4 + kDcbSize * 6) << "the data pack's DCB";
    EXPECT_EQ(a.peek16(0x9882), kPcb);
    EXPECT_EQ(a.peek16(0x9884), 0x00FE) << "ADD816 adds a signed byte";
    EXPECT_EQ(a.peek(0x9886), 0x3F) << "DECLSN wraps the low nibble";
    EXPECT_NE(a.peek(0x988C) & kCarry, 0) << "DECLSN reports going below 0";
    EXPECT_EQ(a.peek16(0x9888), 0xA000) << "RELOC_PCB";
    EXPECT_EQ(a.peek16(0x988A), kPcb) << "HARD_RESET_NET brings the PCB back";
    EXPECT_EQ(a.peek16(0x988E), 1 << 1) << "SCAN_ACTIVE: only the keyboard answers";
    EXPECT_EQ(a.vdp().regs[5], 0x1B00 / 0x80) << "INIT_TABLE, sprite attributes";
    const uint8_t entry[] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_TRUE(std::equal(entry, entry + 4, a.vdp().vram + 0x1B04)) << "PUT_VRAM, entry 1 of 4 bytes";
    EXPECT_EQ(a.peek16(0x9890), 0x2211);
    EXPECT_EQ(a.peek16(0x9892), 0x4433) << "GET_VRAM";

    // A block transfer is tried five times (the link fails the first read of
    // a block on purpose, and a transfer may fail now and then) before the
    // device counts as absent. One-shot calls go once.
    EXPECT_EQ(a.requests(4, 4), 5 + 1) << "READ_BLOCK five times, START_RD_1_BLOCK once";
    EXPECT_EQ(a.requests(4, 3), 5) << "WRITE_BLOCK";
    EXPECT_EQ(a.requests(8, 4), 1) << "RD_1_BLOCK";
    EXPECT_EQ(a.requests(2, 3), 2) << "PR_CH and PR_BUFF";
    EXPECT_EQ(a.requests(4, 1), 2) << "REQUEST_STATUS and SCAN_ACTIVE";
    EXPECT_EQ(a.requests(5, 2), 1) << "SOFT_RES_DEV";

    // RD_KBD waits for the keyboard and hands over the key.
    a.run(5);
    EXPECT_EQ(a.peek(kPhase), 0x11) << "RD_KBD returned without a key";
    adamcore_inject_key(a.m(), 'q');
    ASSERT_GT(a.run_until([&] { return a.peek(kPhase) == 0x5A; }, 10), 0);
    EXPECT_EQ(a.peek(kResults + 2 * 21), 'q');
    EXPECT_EQ(a.peek(kResults + 2 * 21 + 1) & (kCarry | kZero), 0);
}

TEST(AdamEos, ReadGivesUpWhenTheBusNeverAnswers) {
    AdamMachine a;
    ASSERT_GT(boot_to_word_processor(a), 0);
    a.poke_block(0x9000, guest_eos_timeout, guest_eos_timeout_size);
    a.jump(0x9000, 0x9000);
    const int frames = a.run_until([&] { return a.peek(0x97FF) == 0x5A; }, 600);
    ASSERT_GT(frames, 0) << "READ_BLOCK still waiting after 10 s";
    // It waited longer than the peripheral link's own 5 s limit, so a slow
    // answer from the link is never cut short.
    EXPECT_GT(frames, 5 * 60);
    EXPECT_EQ(a.peek(0x97F0), kNoAnswer);
    EXPECT_NE(a.peek(0x97F1) & kCarry, 0);
    EXPECT_EQ(a.peek(kPcb + 4 + kDcbSize * 2), kNoAnswer) << "the request is withdrawn from the DCB";
}

// The built-in symbol table names the jump table with the documented names.
TEST(AdamEos, SymbolTableNamesTheJumpTable) {
    const char* const entries[] = {"FC30 EOS_START",  "FC33 CONS_DISP",  "FC45 END_RD_1_BLOCK", "FC54 GET_DCB_ADDR",
                                   "FC69 RD_1_BLOCK", "FC6C RD_KBD",     "FC7E REQUEST_STATUS", "FCB4 WR_1_BLOCK",
                                   "FCE7 GOTO_WP",    "FCF3 READ_BLOCK", "FCF6 WRITE_BLOCK",    "FD14 SWITCH_MEM",
                                   "FD38 LOAD_ASCII", "FD5C EFFECT_OVER"};
    std::istringstream table(adamdebug_builtin_eos_sym);
    std::vector<std::string> lines;
    for (std::string l; std::getline(table, l);) lines.push_back(l);
    for (const char* e : entries) EXPECT_NE(std::find(lines.begin(), lines.end(), e), lines.end()) << e;
}

}  // namespace

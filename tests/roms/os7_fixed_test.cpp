// The system ROM's routines and data at fixed addresses outside the jump
// table, which programs call or read directly, and the Pascal entries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "os7_harness.h"

using namespace os7test;

namespace {

void poke_bytes(Console& c, uint16_t at, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) c.poke(static_cast<uint16_t>(at + i), bytes[i]);
}
std::vector<uint8_t> peek_bytes(Console& c, uint16_t at, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = c.peek(static_cast<uint16_t>(at + i));
    return out;
}
constexpr uint16_t k_flag_z = 0x40, k_flag_c = 0x01;

}  // namespace

TEST(Os7Fixed, CalcOffsetKeepsEverythingButDe) {
    Host h;
    ASSERT_TRUE(h.ready);
    struct Case {
        uint8_t row, col;
    };
    for (const Case k : {Case{0, 0}, Case{5, 7}, Case{23, 31}, Case{12, 0}}) {
        const Regs in{.af = 0x5A00, .bc = 0x1234, .de = static_cast<uint16_t>(k.row << 8 | k.col), .hl = 0x4321,
                      .ix = 0x1111, .iy = 0x2222};
        const Regs out = h.call(0x08C0, in);
        EXPECT_EQ(out.de, k.row * 32 + k.col) << int(k.row) << "," << int(k.col);
        EXPECT_EQ(out.a(), 0x5A);
        EXPECT_EQ(out.bc, in.bc);
        EXPECT_EQ(out.hl, in.hl) << "callers keep HL across it";
        EXPECT_EQ(out.ix, in.ix);
        EXPECT_EQ(out.iy, in.iy);
    }
}

TEST(Os7Fixed, PixelToPatternPositionHoldsTheRange) {
    Host h;
    ASSERT_TRUE(h.ready);
    struct Case {
        uint16_t px;
        uint8_t cell;
    };
    const Case cases[] = {{0, 0},       {7, 0},         {8, 1},         {255, 31},      {0xFFFF, 0xFF},
                          {0xFFF8, 0xFF}, {0xFFF7, 0xFE}, {1016, 127},    {1024, 127},    {0x7000, 127},
                          {0xFC00, 0x80}, {0x8000, 0x80}, {0xFBF8, 0x80}, {0xFC08, 0x81}};
    for (const Case& k : cases) {
        const Regs out = h.call(0x07E8, {.af = 0x3300, .de = k.px});
        EXPECT_EQ(out.de & 0xFF, k.cell) << std::hex << k.px;
        EXPECT_EQ(out.de >> 8, k.px >> 8) << "D kept";
        EXPECT_EQ(out.a(), 0x33);
    }
}

// DECLSN, DECMSN, MSNTOLSN and ADD816 on a byte or word in RAM.
TEST(Os7Fixed, NibbleAndWordHelpers) {
    Host h;
    ASSERT_TRUE(h.ready);
    constexpr uint16_t at = 0x7300;
    struct Case {
        uint16_t entry;
        uint8_t a, before, after;
        bool z, c;
    };
    const Case cases[] = {
        {0x0190, 0, 0x35, 0x34, false, false}, {0x0190, 0, 0x31, 0x30, true, false},
        {0x0190, 0, 0x30, 0x3F, false, true},  {0x019B, 0, 0x35, 0x25, false, false},
        {0x019B, 0, 0x15, 0x05, true, false},  {0x019B, 0, 0x05, 0xF5, false, true},
        {0x01A6, 0, 0xA5, 0xAA, false, false},
    };
    for (const Case& k : cases) {
        h.poke(at, k.before);
        h.poke(at + 1, 0x77);
        const Regs out = h.call(k.entry, {.bc = 0x1357, .de = 0x2468, .hl = at});
        EXPECT_EQ(h.peek(at), k.after) << std::hex << k.entry << " " << int(k.before);
        EXPECT_EQ(h.peek(at + 1), 0x77);
        EXPECT_EQ(out.hl, at);
        EXPECT_EQ(out.de, 0x2468);
        if (k.entry != 0x01A6) {
            EXPECT_EQ((out.f() & k_flag_z) != 0, k.z) << std::hex << k.entry << " " << int(k.before);
            EXPECT_EQ((out.f() & k_flag_c) != 0, k.c) << std::hex << k.entry << " " << int(k.before);
        }
    }
    struct Add {
        uint16_t word;
        uint8_t a;
        uint16_t sum;
    };
    for (const Add& k : {Add{0x12FF, 0x01, 0x1300}, Add{0x1300, 0xFF, 0x12FF}, Add{0x0000, 0x80, 0xFF80}, Add{0xFFFF, 0x7F, 0x007E}}) {
        h.poke16(at, k.word);
        const Regs out = h.call(0x01B1, {.af = static_cast<uint16_t>(k.a << 8), .de = 0x2468, .hl = at});
        EXPECT_EQ(h.peek16(at), k.sum) << std::hex << k.word << " + " << int(k.a);
        EXPECT_EQ(out.hl, at);
        EXPECT_EQ(out.de, 0x2468);
    }
}

// PUT_FRAME writes a block of names clipped to the screen; GET_BKGRND reads
// the same block back, leaving the bytes of off-screen cells alone.
TEST(Os7Fixed, PutFrameAndGetBackgroundClipToTheScreen) {
    Host h;
    ASSERT_TRUE(h.ready);
    h.call(MODE_1);  // names at 0x1800
    constexpr uint16_t src = 0x7300, dst = 0x7340;
    std::vector<uint8_t> names(12);
    for (int i = 0; i < 12; ++i) names[i] = static_cast<uint8_t>(0x41 + i);
    poke_bytes(h, src, names);
    struct Case {
        int row, col;  // top left, signed
    };
    for (const Case k : {Case{0, 0}, Case{-1, -2}, Case{22, 29}, Case{10, 31}, Case{-3, 5}, Case{24, 3}, Case{5, 32}}) {
        SCOPED_TRACE(testing::Message() << "at " << k.row << "," << k.col);
        std::memset(h.vdp().vram + 0x1800, 0x20, 768);
        const uint16_t de = static_cast<uint16_t>((k.row & 0xFF) << 8 | (k.col & 0xFF));
        h.call(0x080B, {.bc = 0x0304, .de = de, .hl = src});  // 3 rows of 4
        int shown = 0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                const int y = k.row + r, x = k.col + c;
                if (y < 0 || y > 23 || x < 0 || x > 31) continue;
                EXPECT_EQ(h.vdp().vram[0x1800 + y * 32 + x], names[r * 4 + c]) << r << "," << c;
                ++shown;
            }
        int changed = 0;
        for (int i = 0; i < 768; ++i) changed += h.vdp().vram[0x1800 + i] != 0x20;
        EXPECT_EQ(changed, shown) << "nothing outside the block";

        poke_bytes(h, dst, std::vector<uint8_t>(12, 0xEE));
        h.call(0x0898, {.bc = 0x0304, .de = de, .hl = dst});
        const std::vector<uint8_t> got = peek_bytes(h, dst, 12);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                const int y = k.row + r, x = k.col + c;
                const bool on = y >= 0 && y <= 23 && x >= 0 && x <= 31;
                EXPECT_EQ(got[r * 4 + c], on ? names[r * 4 + c] : 0xEE) << r << "," << c;
            }
    }
}

// The data programs read: the video ports at 0x1D43/0x1D47, the frame rate,
// and one character set reached both at 0x158B/0x15A3 and through
// ASCII_TABLE the way C libraries compute it ((0x006A) + (c - 0x41) * 8).
TEST(Os7Fixed, PortBytesAndTheOneFontEveryReaderFinds) {
    EXPECT_EQ(adam_rom_os7[0x1D43], 0xBF);
    EXPECT_EQ(adam_rom_os7[0x1D47], 0xBE);
    EXPECT_EQ(adam_rom_os7[0x0069], 60);
    const int ascii_table = adam_rom_os7[0x6A] | adam_rom_os7[0x6B] << 8;
    const int number_table = adam_rom_os7[0x6C] | adam_rom_os7[0x6D] << 8;
    for (int ch = 0x1D; ch <= 0x7F; ++ch) {
        const int fixed = 0x158B + (ch - 0x1D) * 8;
        EXPECT_EQ(ascii_table + (ch - 0x41) * 8, fixed) << "character " << ch;
        int bits = 0;
        for (int r = 0; r < 8; ++r) bits |= adam_rom_os7[fixed + r];
        EXPECT_EQ(bits != 0, ch != 0x20) << "character " << ch << " has a glyph";
    }
    EXPECT_EQ(0x15A3, 0x158B + 3 * 8);
    EXPECT_EQ(number_table, 0x158B + (0x30 - 0x1D) * 8);
    // "A" really is an A-shaped glyph at the place: the top row of A, H, O
    // differ, so the table is not shifted by a character.
    EXPECT_NE(std::memcmp(&adam_rom_os7[ascii_table], &adam_rom_os7[ascii_table + 8], 8), 0);
}

// A guest program that uploads the font the way pvcollib's start-up does
// (port numbers from 0x1D43/0x1D47, glyphs from ASCII_TABLE) gets every
// glyph 0x1D-0x7F into the pattern table.
TEST(Os7Fixed, FontCopiedThroughThePortBytesLandsInVram) {
    Host h;
    ASSERT_TRUE(h.ready);
    // ld a,(0x1D43) / ld c,a / ld a,0xE8 / out (c),a / ld a,0x40 / out (c),a
    // ld hl,(0x006A) / ld de,-0x120 / add hl,de / ld a,(0x1D47) / ld c,a
    // ld b,0 / otir / otir / otir (3 x 256 bytes, then 24 more) / ld b,24 /
    // otir / ret
    const std::vector<uint8_t> code = {0x3A, 0x43, 0x1D, 0x4F, 0x3E, 0xE8, 0xED, 0x79, 0x3E, 0x40, 0xED, 0x79,
                                       0x2A, 0x6A, 0x00, 0x11, 0xE0, 0xFE, 0x19, 0x3A, 0x47, 0x1D, 0x4F, 0x06,
                                       0x00, 0xED, 0xB3, 0xED, 0xB3, 0xED, 0xB3, 0x06, 0x18, 0xED, 0xB3, 0xC9};
    poke_bytes(h, 0x7200, code);
    std::memset(h.vdp().vram, 0, 0x800);
    h.call(0x7200);
    for (int ch = 0x1D; ch <= 0x7F; ++ch)
        EXPECT_EQ(std::memcmp(h.vdp().vram + ch * 8, &adam_rom_os7[0x158B + (ch - 0x1D) * 8], 8), 0) << ch;
}

// CONTROLLER_SCAN: an idle controller reads as nothing pressed (C libraries
// mask the bytes with 0x4F and take a set bit as pressed).
TEST(Os7Fixed, IdleControllersScanAsNothingPressed) {
    Host h;
    ASSERT_TRUE(h.ready);
    h.call(CONTROLLER_SCAN);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(h.peek(static_cast<uint16_t>(S0_C0 + i)) & 0x4F, 0) << i;
    struct Case {
        int port;
        uint16_t word;
        uint16_t at;
        uint8_t want;  // & 0x4F
    };
    const Case cases[] = {
        {0, 0x7E7F, 0x73EE, 0x01},  // controller 1 up
        {0, 0x3F7F, 0x73EE, 0x40},  // left fire
        {1, 0x777F, 0x73EF, 0x08},  // controller 2 left
        {0, 0x7F3F, 0x73F0, 0x40},  // controller 1 right fire
        {0, 0x7F75, 0x73F0, 0x0C},  // key 5: hardware code 3, inverted
        {1, 0x7F7B, 0x73F1, 0x09},  // controller 2 "#": code 6, inverted
    };
    for (const Case& k : cases) {
        adamcore_set_joystick(h.m, k.port, k.word);
        h.call(CONTROLLER_SCAN);
        EXPECT_EQ(h.peek(k.at) & 0x4F, k.want) << std::hex << k.word;
        adamcore_set_joystick(h.m, k.port, 0x7F7F);
    }
}

TEST(Os7Fixed, UpdateSpinnerKeepsRegistersAndCountsNothingWithoutASpinner) {
    Host h;
    ASSERT_TRUE(h.ready);
    h.poke(0x73EB, 5);
    h.poke(0x73EC, 9);
    const Regs in{.af = 0x1234, .bc = 0x5678, .de = 0x9ABC, .hl = 0xDEF0, .ix = 0x1357, .iy = 0x2468};
    const Regs out = h.call(0x1F88, in);
    EXPECT_EQ(out.af, in.af);
    EXPECT_EQ(out.bc, in.bc);
    EXPECT_EQ(out.de, in.de);
    EXPECT_EQ(out.hl, in.hl);
    EXPECT_EQ(h.peek(0x73EB), 5);
    EXPECT_EQ(h.peek(0x73EC), 9);
}

// The Pascal entries take their twin's parameters from PARAM_AREA (0x73BA).
TEST(Os7Pascal, EntriesReadTheParameterArea) {
    Host h;
    ASSERT_TRUE(h.ready);
    constexpr uint16_t pa = 0x73BA;
    h.call(MODE_1);

    poke_bytes(h, pa, {7, 0x1D});  // WRITE_REGISTERP: register, value
    h.call(0x1FA6);
    EXPECT_EQ(h.vdp().regs[7], 0x1D);

    poke_bytes(h, 0x7300, {1, 2, 3, 4, 5});  // WRITE_VRAMP: buffer, VRAM, count
    poke_bytes(h, pa, {0x00, 0x73, 0x34, 0x12, 5, 0});
    h.call(0x1FA9);
    EXPECT_EQ(std::vector<uint8_t>(h.vdp().vram + 0x1234, h.vdp().vram + 0x1239), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    poke_bytes(h, pa, {0x20, 0x73, 0x35, 0x12, 3, 0});  // READ_VRAMP
    h.call(0x1FAC);
    EXPECT_EQ(peek_bytes(h, 0x7320, 3), (std::vector<uint8_t>{2, 3, 4}));

    poke_bytes(h, pa, {2, 0x00, 0x3C});  // INIT_TABLEP: names at 0x3C00
    h.call(0x1F8B);
    EXPECT_EQ(h.vdp().regs[2], 0x0F);
    EXPECT_EQ(h.peek16(VRAM_ADDR_TABLE + 4), 0x3C00);

    poke_bytes(h, 0x7300, {9, 8, 7});  // PUT_VRAMP: table, first, buffer, count
    poke_bytes(h, pa, {2, 10, 0, 0x00, 0x73, 3, 0});
    h.call(0x1F91);
    EXPECT_EQ(std::vector<uint8_t>(h.vdp().vram + 0x3C0A, h.vdp().vram + 0x3C0D), (std::vector<uint8_t>{9, 8, 7}));
    poke_bytes(h, pa, {2, 11, 0, 0x40, 0x73, 2, 0});  // GET_VRAMP
    h.call(0x1F8E);
    EXPECT_EQ(peek_bytes(h, 0x7340, 2), (std::vector<uint8_t>{8, 7}));

    // Timers: INIT_TIMERP, REQUEST_SIGNALP (result in A and PARAM_AREA),
    // TEST_SIGNALP, FREE_SIGNALP.
    poke_bytes(h, pa, {0x00, 0x72, 0x80, 0x72});
    h.call(0x1F9A);
    EXPECT_EQ(h.peek16(TIMER_TABLE_BASE), 0x7200);
    poke_bytes(h, pa, {2, 0, 0});
    const Regs req = h.call(0x1FA0);
    const uint8_t signal = h.peek(pa);
    EXPECT_EQ(req.a(), signal);
    h.call(0x1FD3);
    h.call(0x1FD3);
    h.poke(pa, signal);
    EXPECT_EQ(h.call(0x1FA3).a(), 1) << "ran out after two ticks";
    EXPECT_EQ(h.peek(pa), 1);

    // INIT_WRITERP: entries, queue.
    poke_bytes(h, pa, {4, 0x00, 0x71});
    h.call(0x1FAF);
    EXPECT_EQ(h.peek(0x73CA), 4);
    EXPECT_EQ(h.peek16(0x73D1), 0x7100);
}

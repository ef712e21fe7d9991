// The built-in ColecoVision system ROM's entry points, each called by the
// host cartridge with the registers a test chooses.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "os7_harness.h"

using namespace os7test;

namespace {

constexpr uint16_t k_src = 0x7300;  // RAM for data the calls read or write
// The destination for GET_VRAM sits 64 bytes above k_src, so source data of up to 64 bytes never
// overlaps it.
constexpr uint16_t k_dst = 0x7340;

// Writes one byte at a time through the console; the address wraps at 16 bits.
void poke_bytes(Console& c, uint16_t at, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) c.poke(static_cast<uint16_t>(at + i), bytes[i]);
}
std::vector<uint8_t> peek_bytes(Console& c, uint16_t at, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = c.peek(static_cast<uint16_t>(at + i));
    return out;
}
// Reads straight from the VDP's VRAM array, not through the ROM.
std::vector<uint8_t> vram_bytes(Console& c, int at, size_t n) {
    return std::vector<uint8_t>(c.vdp().vram + at, c.vdp().vram + at + n);
}
// 37 is odd, so 256 bytes in a row all differ: seed 5 gives 5, 42, 79 and so on. A 300-byte run
// repeats only after 256 bytes.
std::vector<uint8_t> ramp(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 37);
    return v;
}
// Puts A in the high byte and leaves the flags zero.
uint16_t af_of(uint8_t a) { return static_cast<uint16_t>(a << 8); }

}  // namespace

// B holds the register number and C its value. The mode word mirrors only R0 and R1, and BC, DE
// and HL come back unchanged.
TEST(Os7Video, WriteRegisterKeepsTheModeWord) {
    Host h;
    ASSERT_TRUE(h.ready);
    struct Case {
        uint8_t reg, value;
    };
    const Case cases[] = {{7, 0x1D}, {0, 0x02}, {1, 0xE2}, {2, 0x0E}, {1, 0x80}, {0, 0x00}, {5, 0x7F}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "R" << int(k.reg) << " = " << int(k.value));
        // Read before each call, so each case checks against what earlier cases left; R1 and R0
        // are each written twice.
        const uint8_t r0 = h.peek(VDP_MODE_WORD), r1 = h.peek(VDP_MODE_WORD + 1);
        const Regs in{.bc = static_cast<uint16_t>(k.reg << 8 | k.value), .de = 0x1234, .hl = 0x5678};
        const Regs out = h.call(WRITE_REGISTER, in);
        EXPECT_EQ(h.vdp().regs[k.reg], k.value);
        EXPECT_EQ(h.peek(VDP_MODE_WORD), k.reg == 0 ? k.value : r0);
        EXPECT_EQ(h.peek(VDP_MODE_WORD + 1), k.reg == 1 ? k.value : r1);
        EXPECT_EQ(out.bc, in.bc);
        EXPECT_EQ(out.de, in.de);
        EXPECT_EQ(out.hl, in.hl);
    }
}

TEST(Os7Video, ReadRegisterReturnsAndClearsTheFrameFlag) {
    Host h;
    ASSERT_TRUE(h.ready);
    h.frames(1);  // interrupt off: the flag stays up, and the next frame's is far away
    // Bit 7 of the status is the frame flag; reading the status clears it, so the second call sees
    // 0.
    EXPECT_EQ(h.call(READ_REGISTER).a() & 0x80, 0x80);
    EXPECT_EQ(h.call(READ_REGISTER).a() & 0x80, 0x00);
}

TEST(Os7Video, WriteAndReadVramMoveEveryByte) {
    Host h;
    ASSERT_TRUE(h.ready);
    // 300 is neither below 256 nor a multiple of it.
    const std::vector<uint8_t> data = ramp(300, 5);
    poke_bytes(h, 0x7100, data);
    // 0xEE guards on both sides catch a write that starts early or runs long.
    std::memset(h.vdp().vram + 0x1200, 0xEE, 0x200);
    h.call(WRITE_VRAM, {.bc = 300, .de = 0x1234, .hl = 0x7100});
    EXPECT_EQ(vram_bytes(h, 0x1234, 300), data);
    EXPECT_EQ(h.vdp().vram[0x1233], 0xEE);
    EXPECT_EQ(h.vdp().vram[0x1234 + 300], 0xEE);

    h.call(WRITE_VRAM, {.bc = 0, .de = 0x1200, .hl = 0x7100});
    EXPECT_EQ(h.vdp().vram[0x1200], 0xEE) << "a count of 0 writes nothing";

    for (int i = 0; i < 300; ++i) h.poke(static_cast<uint16_t>(0x7100 + i), 0);
    h.call(READ_VRAM, {.bc = 300, .de = 0x1234, .hl = 0x7100});
    EXPECT_EQ(peek_bytes(h, 0x7100, 300), data);
    // The byte after the 300 stays zero, so the read stops at the count.
    EXPECT_EQ(h.peek(0x7100 + 300), 0);
}

// A is the fill byte, HL the address and DE the count; BC carries an arbitrary value to show that
// it survives.
TEST(Os7Video, FillVramKeepsHlAndBc) {
    Host h;
    ASSERT_TRUE(h.ready);
    std::memset(h.vdp().vram + 0x2300, 0x11, 0x200);
    const Regs in{.af = af_of(0xA5), .bc = 0xBEEF, .de = 0x123, .hl = 0x2345};
    const Regs out = h.call(FILL_VRAM, in);
    EXPECT_EQ(vram_bytes(h, 0x2345, 0x123), std::vector<uint8_t>(0x123, 0xA5));
    EXPECT_EQ(h.vdp().vram[0x2344], 0x11);
    EXPECT_EQ(h.vdp().vram[0x2345 + 0x123], 0x11);
    EXPECT_EQ(out.hl, in.hl);
    EXPECT_EQ(out.bc, in.bc);
}

TEST(Os7Video, Mode1SetsGraphicsOneTables) {
    Host h;
    ASSERT_TRUE(h.ready);
    // Sets R0 to 0x02 first, so the test shows that MODE_1 clears it.
    h.call(WRITE_REGISTER, {.bc = 0x0002});  // start from Graphics II
    const Regs in{.de = 0x1111, .ix = 0x2222, .iy = 0x3333};
    const Regs out = h.call(MODE_1, in);
    const uint8_t want[8] = {0x00, 0x80, 0x06, 0x80, 0x00, 0x36, 0x07, 0x01};
    for (int r = 0; r < 8; ++r) EXPECT_EQ(h.vdp().regs[r], want[r]) << "R" << r;
    EXPECT_EQ(h.peek(VDP_MODE_WORD), 0x00);
    EXPECT_EQ(h.peek(VDP_MODE_WORD + 1), 0x80);
    // Each base follows from the register values above: R5 0x36 * 0x80 = 0x1B00, R6 7 * 0x800 =
    // 0x3800, R2 6 * 0x400 = 0x1800, R4 0 gives 0, and R3 0x80 * 0x40 = 0x2000.
    const uint16_t tables[5] = {0x1B00, 0x3800, 0x1800, 0x0000, 0x2000};
    for (int t = 0; t < 5; ++t) EXPECT_EQ(h.peek16(static_cast<uint16_t>(VRAM_ADDR_TABLE + 2 * t)), tables[t]) << t;
    EXPECT_EQ(out.de, in.de);
    EXPECT_EQ(out.ix, in.ix);
    EXPECT_EQ(out.iy, in.iy);
}

TEST(Os7Video, InitTableSetsTheBaseRegisterForTheMode) {
    Host h;
    ASSERT_TRUE(h.ready);
    struct Case {
        uint8_t r0, table;
        uint16_t base;
        int reg;
        uint8_t value;
    };
    // Table 0 divides by 0x80 into R5, table 1 by 0x800 into R6, table 2 by 0x400 into R2, table 3
    // by 0x800 into R4 and table 4 by 0x40 into R3, so 0x3F80 gives 0x7F. In Graphics II (R0
    // 0x02), tables 3 and 4 keep only their top address bit, with the rest of the register set:
    // 0x2000 gives R4 7 and R3 0xFF, and 0x0000 gives 3 and 0x7F.
    const Case cases[] = {
        {0x00, 0, 0x3F80, 5, 0x7F}, {0x00, 1, 0x1800, 6, 0x03}, {0x00, 2, 0x3C00, 2, 0x0F},
        {0x00, 3, 0x2800, 4, 0x05}, {0x00, 4, 0x0FC0, 3, 0x3F}, {0x00, 4, 0x2040, 3, 0x81},
        {0x02, 3, 0x2000, 4, 0x07}, {0x02, 3, 0x0000, 4, 0x03}, {0x02, 4, 0x2000, 3, 0xFF},
        {0x02, 4, 0x0000, 3, 0x7F}, {0x02, 2, 0x1800, 2, 0x06},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "R0 " << int(k.r0) << " table " << int(k.table) << " at " << k.base);
        h.call(WRITE_REGISTER, {.bc = k.r0});
        const Regs out = h.call(INIT_TABLE, {.af = af_of(k.table), .de = 0x4321, .hl = k.base});
        EXPECT_EQ(h.vdp().regs[k.reg], k.value);
        EXPECT_EQ(h.peek16(static_cast<uint16_t>(VRAM_ADDR_TABLE + 2 * k.table)), k.base);
        EXPECT_EQ(out.de, 0x4321);
    }
}

TEST(Os7Video, LoadAsciiPutsTheCharacterSetAtItsCodes) {
    Host h;
    ASSERT_TRUE(h.ready);
    h.call(MODE_1);
    const Regs out = h.call(LOAD_ASCII, {.bc = 0x5A5A});
    // Codes 0x20 to 0x7E must match the ROM's glyphs byte for byte, eight bytes each at code * 8.
    for (int ch = 0x20; ch < 0x7F; ++ch)
        EXPECT_EQ(vram_bytes(h, ch * 8, 8), std::vector<uint8_t>(rom_glyph(ch), rom_glyph(ch) + 8)) << ch;
    EXPECT_NE(vram_bytes(h, 0x1E * 8, 16), std::vector<uint8_t>(16, 0)) << "the TM sign";
    EXPECT_EQ(out.bc, 0x5A5A);
}

// PUT_VRAM writes, GET_VRAM reads back, whole entries of the size the table
// and the mode give.
TEST(Os7Video, PutAndGetVramAddressEntries) {
    Host h;
    ASSERT_TRUE(h.ready);
    struct Case {
        bool graphics2;
        uint8_t table;
        uint16_t first, count;
        int vram, bytes;
    };
    const Case cases[] = {
        {false, 0, 2, 3, 0x1B08, 12}, {false, 1, 5, 2, 0x3828, 16}, {false, 2, 33, 10, 0x1821, 10},
        {false, 3, 0x41, 1, 0x0208, 8}, {false, 4, 3, 2, 0x2003, 2}, {true, 4, 0x101, 1, 0x2808, 8},
        {true, 3, 0x2FF, 1, 0x17F8, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "table " << int(k.table) << " entry " << k.first);
        h.call(MODE_1);
        // Only R0 changes; the table addresses that MODE_1 stored stay as they were.
        if (k.graphics2) h.call(WRITE_REGISTER, {.bc = 0x0002});
        // Sixteen guard bytes on each side of the entries.
        std::memset(h.vdp().vram + k.vram - 16, 0xEE, static_cast<size_t>(k.bytes) + 32);
        const std::vector<uint8_t> data = ramp(static_cast<size_t>(k.bytes), static_cast<uint8_t>(k.vram));
        poke_bytes(h, k_src, data);
        h.call(PUT_VRAM, {.af = af_of(k.table), .de = k.first, .hl = k_src, .iy = k.count});
        EXPECT_EQ(vram_bytes(h, k.vram, static_cast<size_t>(k.bytes)), data);
        EXPECT_EQ(h.vdp().vram[k.vram - 1], 0xEE);
        EXPECT_EQ(h.vdp().vram[k.vram + k.bytes], 0xEE);

        // One extra zeroed byte shows that the read stops at the last entry.
        poke_bytes(h, k_dst, std::vector<uint8_t>(static_cast<size_t>(k.bytes) + 1, 0));
        h.call(GET_VRAM, {.af = af_of(k.table), .de = k.first, .hl = k_dst, .iy = k.count});
        EXPECT_EQ(peek_bytes(h, k_dst, static_cast<size_t>(k.bytes)), data);
        EXPECT_EQ(h.peek(static_cast<uint16_t>(k_dst + k.bytes)), 0);
    }
}

TEST(Os7Video, PutVramWithMuxSpritesWritesTheLocalTable) {
    Host h;
    ASSERT_TRUE(h.ready);
    h.call(MODE_1);
    std::memset(h.vdp().vram + 0x1B00, 0xEE, 128);
    // With the flag set, table 0 entries go to the local copy instead: starting at entry 1, two
    // entries land at offset 4 as eight bytes, and VRAM keeps its guards.
    h.poke(MUX_SPRITES, 1);
    const std::vector<uint8_t> data = ramp(8, 9);
    poke_bytes(h, k_src, data);
    h.call(PUT_VRAM, {.af = 0, .de = 1, .hl = k_src, .iy = 2});
    EXPECT_EQ(peek_bytes(h, HOST_LOCAL_SPRITES + 4, 8), data);
    EXPECT_EQ(vram_bytes(h, 0x1B00, 128), std::vector<uint8_t>(128, 0xEE));
}

TEST(Os7Video, SpriteOrderRoutesLocalEntries) {
    Host h;
    ASSERT_TRUE(h.ready);
    h.call(MODE_1);
    h.poke(HOST_SPRITE_ORDER + 5, 0xEE);
    // A = 5 writes 0 to 4 and leaves the sixth byte alone.
    h.call(INIT_SPR_ORDER, {.af = af_of(5)});
    EXPECT_EQ(peek_bytes(h, HOST_SPRITE_ORDER, 6), (std::vector<uint8_t>{0, 1, 2, 3, 4, 0xEE}));

    const std::vector<uint8_t> local = ramp(16, 1);
    poke_bytes(h, HOST_LOCAL_SPRITES, local);
    poke_bytes(h, HOST_SPRITE_ORDER, {2, 0, 3, 1});
    std::memset(h.vdp().vram + 0x1B00, 0xEE, 128);
    // Local entry i goes to slot order[i]: local entry 0 to 0x1B08, local entry 1 to 0x1B00.
    h.call(WR_SPR_NM_TBL, {.af = af_of(4)});
    const int order[4] = {2, 0, 3, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(vram_bytes(h, 0x1B00 + order[i] * 4, 4), std::vector<uint8_t>(local.begin() + i * 4, local.begin() + i * 4 + 4))
            << "local entry " << i;
    EXPECT_EQ(h.vdp().vram[0x1B10], 0xEE);
    uint16_t addr = 0;
    adamcore_vdp_state(h.m, nullptr, nullptr, &addr);
    // Four entries of four bytes end at 0x1B00 + 16 = 0x1B10; the mask keeps the 14-bit VRAM
    // address.
    EXPECT_EQ(addr & 0x3FFF, 0x1B10) << "the next write follows the entries";
}

TEST(Os7Sound, TurnOffSoundSilencesAllFourChannels) {
    Host h;
    ASSERT_TRUE(h.ready);
    h.call(HOST_SOUND_LOUD);
    uint8_t sn[ADAMCORE_SN_STATE_SIZE];
    adamcore_psg_sn_state(h.m, sn);
    // Bytes 8 to 11 of the state are read as the four channels' volumes: 0 after the loud call, 15
    // after turning the sound off.
    for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(sn[8 + ch], 0);
    const Regs out = h.call(TURN_OFF_SOUND, {.bc = 0x1111, .de = 0x2222, .hl = 0x3333});
    adamcore_psg_sn_state(h.m, sn);
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(sn[8 + ch], 15) << ch;
    EXPECT_EQ(out.bc, 0x1111);
    EXPECT_EQ(out.hl, 0x3333);
}

TEST(Os7Random, RandGenSpreadsAndNeverSticks) {
    Host h;  // RAM is all zero on this start: RAND_NUM begins at 0
    ASSERT_TRUE(h.ready);
    std::set<uint16_t> seen;
    std::array<int, 16> ones{};
    constexpr int n = 512;
    for (int i = 0; i < n; ++i) {
        // The result is in HL and RAND_NUM, with its low byte in A; BC and DE come back unchanged.
        const Regs out = h.call(RAND_GEN, {.bc = 0x1234, .de = 0x5678});
        ASSERT_EQ(out.hl, h.peek16(RAND_NUM));
        ASSERT_EQ(out.a(), out.hl & 0xFF);
        ASSERT_EQ(out.bc, 0x1234);
        ASSERT_EQ(out.de, 0x5678);
        seen.insert(out.hl);
        for (int b = 0; b < 16; ++b) ones[static_cast<size_t>(b)] += (out.hl >> b) & 1;
    }
    // 512 calls give 512 different values, none of them 0, with each bit set between 128 and 384
    // times.
    EXPECT_EQ(seen.size(), static_cast<size_t>(n));
    EXPECT_EQ(seen.count(0), 0u);
    for (int b = 0; b < 16; ++b) {
        EXPECT_GT(ones[static_cast<size_t>(b)], n / 4) << "bit " << b;
        EXPECT_LT(ones[static_cast<size_t>(b)], n * 3 / 4) << "bit " << b;
    }
}

// Short (up to 255 ticks) and long timers, one-shot and repeating, driven
// tick by tick; then freeing a long repeating timer packs the data block
// under the one after it, which keeps its count.
TEST(Os7Timers, SignalsRunOutOnTimeAndRepeat) {
    Host h;
    ASSERT_TRUE(h.ready);
    constexpr uint16_t table = 0x7240, block = 0x7280;
    h.call(INIT_TIMER, {.de = block, .hl = table});
    EXPECT_EQ(h.peek16(TIMER_TABLE_BASE), table);
    EXPECT_EQ(h.peek16(NEXT_TIMER_DATA), block);

    struct Timer {
        uint16_t ticks;
        uint8_t repeat;
        int fired = 0, last = 0;
        uint8_t signal = 0xFF;
    };
    // Each entry is {ticks, repeat}. Each long repeating timer (over 255 ticks) takes four bytes
    // of the data block, so 300 and 258 use block to block + 8, and the one-shot 256 takes none.
    Timer timers[] = {{3, 0}, {2, 1}, {300, 1}, {258, 1}, {256, 0}, {255, 0}};
    for (Timer& t : timers) t.signal = h.call(REQUEST_SIGNAL, {.af = af_of(t.repeat), .hl = t.ticks}).a();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(timers[i].signal, i);
    EXPECT_EQ(h.peek16(NEXT_TIMER_DATA), block + 8) << "two long repeating timers";

    auto tick = [&](int t) {
        h.call(TIME_MGR);
        for (Timer& k : timers) {
            const Regs out = h.call(TEST_SIGNAL, {.af = af_of(k.signal)});
            // Z is bit 6 of F.
            ASSERT_EQ(out.a() == 0, (out.f() & 0x40) != 0) << "Z follows A";
            if (out.a() == 1) {
                ++k.fired;
                k.last = t;
            }
        }
    };
    for (int t = 1; t <= 600; ++t) tick(t);
    // Timer 1 repeats every 2 ticks, 300 times up to tick 600. The 300-tick timer fires at 300 and
    // 600, the 258-tick one at 258 and 516, and each one-shot fires once, at its count.
    const int fired[6] = {1, 300, 2, 2, 1, 1}, last[6] = {3, 600, 600, 516, 256, 255};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(timers[i].fired, fired[i]) << "timer " << i;
        EXPECT_EQ(timers[i].last, last[i]) << "timer " << i;
    }

    h.call(FREE_SIGNAL, {.af = af_of(timers[2].signal)});
    EXPECT_EQ(h.peek16(NEXT_TIMER_DATA), block + 4);
    // Table entries are three bytes long; bytes 1 and 2 of entry 3 point at its data, moved from
    // block + 4 down to block.
    EXPECT_EQ(h.peek16(table + 3 * 3 + 1), block) << "the later block moved down";
    timers[2].fired = 0;
    for (int t = 601; t <= 800; ++t) tick(t);
    // Its count carries on: 516 + 258 = 774, a third firing.
    EXPECT_EQ(timers[3].fired, 3);
    EXPECT_EQ(timers[3].last, 774);
    EXPECT_EQ(timers[2].fired, 0) << "a freed signal stays quiet";

    // One-shot signals that reported are free again; numbers past the table are not signals.
    EXPECT_EQ(h.call(REQUEST_SIGNAL, {.af = af_of(0), .hl = 5}).a(), 0);
    EXPECT_EQ(h.call(TEST_SIGNAL, {.af = af_of(40)}).a(), 0);
}

namespace {

// Controller words (active low): up + right + left fire, keypad "#" with the
// right fire button; and down + left with keypad "7".
constexpr uint16_t k_pad0 = 0x3C3B;
constexpr uint16_t k_pad1 = 0x7377;

}  // namespace

TEST(Os7Controllers, ScanAndDecodeReadBothSides) {
    Host h;
    ASSERT_TRUE(h.ready);
    adamcore_set_joystick(h.m, 0, k_pad0);
    adamcore_set_joystick(h.m, 1, k_pad1);
    h.call(CONTROLLER_SCAN);
    // The port bytes (stick side (W >> 8) | 0xB0 = 0xBC and 0xF3; keypad side:
    // right fire, key code, 0xB0 = 0xB6 and 0xF5) inverted, in the order C
    // libraries read them: stick 1, stick 2, keypad 1, keypad 2.
    EXPECT_EQ(peek_bytes(h, S0_C0, 4), (std::vector<uint8_t>{0x43, 0x0C, 0x49, 0x0A}));

    struct Case {
        uint16_t hl;
        uint8_t h, l;
    };
    // H picks the controller, and L is 0 for the stick side and 1 for the keypad side. In the
    // result, H is 0x40 for a pressed fire button and L holds the directions or the key:
    // controller 0's stick gives 0x40, 0x03 and its keypad gives 0x40, 0x0B.
    const Case cases[] = {{0x0000, 0x40, 0x03}, {0x0001, 0x40, 0x0B}, {0x0100, 0x00, 0x0C}, {0x0101, 0x00, 0x07}};
    for (const Case& k : cases) {
        const Regs out = h.call(DECODER, {.hl = k.hl});
        EXPECT_EQ(out.hl, k.h << 8 | k.l) << std::hex << k.hl;
        if ((k.hl & 1) == 0) {
            EXPECT_EQ(out.de & 0xFF, 0) << "no spinner turns";
        }
    }

    // Every keypad key, and none.
    for (int key = 0; key < 16; ++key) {
        // The low nibble of the word is the key code: codes 0 to 11 decode to themselves, and 12
        // to 15 decode to 0x0F.
        adamcore_set_joystick(h.m, 0, static_cast<uint16_t>(0x7F70 | key));
        const uint8_t want = key < 12 ? static_cast<uint8_t>(key) : 0x0F;
        EXPECT_EQ(h.call(DECODER, {.hl = 0x0001}).hl, want) << "key " << key;
    }
}

TEST(Os7Controllers, PollerStoresAValueOnceItHolds) {
    Host h;
    ASSERT_TRUE(h.ready);
    const uint16_t area = HOST_CONTROLLER_AREA;
    // Two enable bytes of 0x9B, then the ten stored values, zeroed.
    poke_bytes(h, area, {0x9B, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    adamcore_set_joystick(h.m, 0, k_pad0);
    adamcore_set_joystick(h.m, 1, k_pad1);

    h.call(POLLER);
    EXPECT_EQ(peek_bytes(h, area + 2, 10), std::vector<uint8_t>(10, 0)) << "seen once: not yet";
    h.call(POLLER);
    // Five bytes per controller, matching the decoder's output: stick-side H and L, a zero, then
    // keypad-side H and L.
    const std::vector<uint8_t> held = {0x40, 0x03, 0, 0x40, 0x0B, 0, 0x0C, 0, 0, 0x07};
    EXPECT_EQ(peek_bytes(h, area + 2, 10), held);

    // A change seen by a single poll is a glitch.
    adamcore_set_joystick(h.m, 0, ADAMCORE_JOY_IDLE);
    h.call(POLLER);
    adamcore_set_joystick(h.m, 0, k_pad0);
    h.call(POLLER);
    h.call(POLLER);
    EXPECT_EQ(peek_bytes(h, area + 2, 10), held);

    // Only the enabled parts of an enabled controller are stored.
    h.poke(area, 0x81);  // controller 1: fire button only
    h.poke(area + 1, 0x1B);  // controller 2: off
    adamcore_set_joystick(h.m, 0, ADAMCORE_JOY_IDLE);
    adamcore_set_joystick(h.m, 1, ADAMCORE_JOY_IDLE);
    h.call(POLLER);
    h.call(POLLER);
    // Only controller 1's first byte follows the idle pad, going from 0x40 to 0x00; its other
    // bytes and all of controller 2's keep the held values.
    EXPECT_EQ(peek_bytes(h, area + 2, 10), (std::vector<uint8_t>{0x00, 0x03, 0, 0x40, 0x0B, 0, 0x0C, 0, 0, 0x07}));
}

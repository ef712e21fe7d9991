// The built-in ColecoVision system ROM: reset, the title and "no cartridge"
// screens, the RST and frame-interrupt vectors, its character set, and a
// third-party cartridge running on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <string>

#include "os7_harness.h"
#include "tests/core/testdata_path.h"

using namespace os7test;

namespace {

// Active-picture pixel (x, y) of the frame buffer.
uint16_t pixel(adamcore* m, int x, int y) {
    // The row index skips the top border lines. x is used as it stands, so the frame buffer row
    // has no left border.
    return adamcore_framebuffer(m, nullptr, nullptr)[(ADAMCORE_BORDER_LINES + y) * ADAMCORE_FRAME_WIDTH + x];
}

// How many pixels of name-table row `row` show palette colour `colour`.
int pixels_of_colour(adamcore* m, int row, int colour) {
    const uint16_t want = adamcore_palette565(m)[colour];
    int n = 0;
    // Each name-table row covers 8 scan lines of 256 pixels, 2048 pixels in all.
    for (int y = row * 8; y < row * 8 + 8; ++y)
        for (int x = 0; x < 256; ++x) n += pixel(m, x, y) == want;
    return n;
}

// The 2x2-block logo at name-table rows 2-5 from column 5, read back into
// pixels, must be the character set's glyphs of `text`.
void expect_logo(Console& c, const std::string& text) {
    const tms9928a& v = c.vdp();
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* glyph = rom_glyph(text[i]);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 6; ++x) {
                // Each cell covers 2x2 glyph pixels and each letter takes 3 cells, since only
                // glyph columns 0 to 5 are read. So letter i starts at column 5 + 3i, and glyph
                // rows 0 to 7 fall in name rows 2 to 5.
                const uint8_t cell = v.vram[0x1800 + (2 + y / 2) * 32 + 5 + static_cast<int>(i) * 3 + x / 2];
                // A high nibble of 0x8 marks a block character; its low nibble holds the four
                // quarters.
                ASSERT_EQ(cell & 0xF0, 0x80) << "letter " << i;
                // The quarter bits are 8 for top left, 4 for top right, 2 for bottom left and 1
                // for bottom right. Example: y = 3 and x = 4 give name row 3, column 5 + 3i + 2,
                // and bit 2.
                const int quarter = (y % 2 == 0) ? (x % 2 == 0 ? 8 : 4) : (x % 2 == 0 ? 2 : 1);
                EXPECT_EQ((cell & quarter) != 0, (glyph[y] & (0x80 >> x)) != 0)
                    << "letter " << text[i] << " row " << y << " column " << x;
            }
        }
    }
}

}  // namespace

TEST(Os7Boot, NoCartridgeScreenStaysAndTakesFrameInterrupts) {
    Console c;
    ASSERT_NE(c.m, nullptr);
    c.frames(30);

    EXPECT_GE(c.row_of("No cartridge is loaded."), 0);
    EXPECT_GE(c.row_of("Media > Load Cartridge..."), 0);
    EXPECT_GE(c.row_of(".rom or .col file"), 0);
    expect_logo(c, "VESSARO");
    // Bit 0x40 of register 1 enables the display and bit 0x20 enables the frame interrupt.
    EXPECT_EQ(c.vdp().regs[1] & 0x60, 0x60) << "display and frame interrupt on";
    const int text_row = c.row_of("No cartridge is loaded.");
    EXPECT_GT(pixels_of_colour(c.m, text_row, 15), 100) << "white text";
    // Palette colour 15 is white and 4 is dark blue. Both thresholds are out of the row's 2048
    // pixels.
    EXPECT_GT(pixels_of_colour(c.m, text_row, 4), 1000) << "dark blue background";

    const uint64_t nmis = c.nmi_count();
    for (int f = 0; f < 120; ++f) {
        c.frames(1);
        const adamcore_regs r = c.regs();
        // After each frame the CPU must be back in the ROM idle code, below 0x2000. SP staying
        // within 0x73A0 to 0x73B9 shows that each frame interrupt returned without the stack
        // growing.
        ASSERT_LT(r.pc, 0x2000) << "frame " << f;
        ASSERT_GE(r.sp, 0x73A0) << "frame " << f;
        ASSERT_LE(r.sp, 0x73B9) << "frame " << f;
    }
    // The test allows 119 rather than 120 for the frame in which the count was taken.
    EXPECT_GE(c.nmi_count() - nmis, 119u);
    EXPECT_GE(c.row_of("No cartridge is loaded."), 0);
}

TEST(Os7Boot, NoCartridgeRst38Returns) {
    Console c;
    c.frames(30);
    // Make the idle loop execute RST 38h: push its address and jump to 0x0038.
    adamcore_regs r = c.regs();
    // This does what RST 38h does: push the idle-loop address, then continue at 0x0038. halted is
    // cleared so a halted CPU runs.
    const uint16_t back = r.pc;
    r.sp = static_cast<uint16_t>(r.sp - 2);
    c.poke16(r.sp, back);
    const uint16_t sp_after = static_cast<uint16_t>(r.sp + 2);
    r.pc = 0x0038;
    r.halted = 0;
    adamcore_set_regs(c.m, &r);
    adamcore_bp_set(c.m, back);
    ASSERT_EQ(adamcore_debug_run(c.m, 0, 1, nullptr), ADAMCORE_RUN_BREAKPOINT);
    // SP back at its value before the push means the handler's return popped exactly the pushed
    // address.
    EXPECT_EQ(c.regs().sp, sp_after);
    adamcore_bp_clear_all(c.m);
    c.frames(5);
    // After five more frames the idle loop is running in ROM as before.
    EXPECT_LT(c.regs().pc, 0x2000);
}

// The header's first two bytes decide: 0x55 0xAA starts the cartridge at
// once, 0xAA 0x55 after our title screen, anything else never.
TEST(Os7Boot, HeaderSignatureDecidesTheStart) {
    struct Case {
        uint8_t sig0, sig1;
        int min_frame, max_frame;  // first frame with the cartridge running; 0 = never
    };
    // 0x55 0xAA starts in frame 1. 0xAA 0x55 starts between frames 178 and 200, after the title
    // screen. The other two never start within 260 frames.
    const Case cases[] = {{0x55, 0xAA, 1, 1}, {0xAA, 0x55, 178, 200}, {0x12, 0x34, 0, 0}, {0xAA, 0xAA, 0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(k.sig0) << " " << int(k.sig1));
        const std::vector<uint8_t> cart = host_cart(k.sig0, k.sig1);
        Console c(&cart);
        int started = 0;
        // started holds the first frame whose HOST_STARTED byte is nonzero; if there is none, it
        // stays 0.
        for (int f = 1; f <= 260 && !started; ++f) {
            c.frames(1);
            if (c.peek(HOST_STARTED)) started = f;
        }
        if (k.min_frame == 0) {
            EXPECT_EQ(started, 0);
            EXPECT_GE(c.row_of("No cartridge is loaded."), 0);
            EXPECT_EQ(c.peek16(HOST_NMI_COUNT), 0) << "its frame interrupt handler is never entered";
        } else {
            EXPECT_GE(started, k.min_frame);
            EXPECT_LE(started, k.max_frame);
            EXPECT_EQ(c.regs().sp & 0xFF00, 0x7300) << "the OS stack";
            // When the cartridge gains control, both the display bit and the interrupt bit of
            // register 1 are clear.
            EXPECT_EQ(c.vdp().regs[1] & 0x60, 0x00) << "display blanked, no frame interrupt";
        }
    }
}

TEST(Os7Boot, TitleScreenShowsTheHeaderText) {
    const std::vector<uint8_t> cart = host_cart(0xAA, 0x55);
    Console c(&cart);
    c.frames(60);
    // At 60 frames the cartridge has not started yet, so the title screen is still up.
    ASSERT_EQ(c.peek(HOST_STARTED), 0);

    expect_logo(c, "VESSARO");
    const int title = c.row_of("TEST CART");
    const int second = c.row_of("PRESENTS A PROBE");
    const int year = c.row_of("1999");
    ASSERT_GE(title, 0);
    ASSERT_GE(second, 0);
    ASSERT_GE(year, 0);
    EXPECT_LT(second, title);
    EXPECT_LT(title, year);
    // 11 spaces, 9 letters and 12 spaces fill the 32 columns.
    EXPECT_EQ(c.name_row(title), std::string(11, ' ') + "TEST CART" + std::string(12, ' ')) << "centred";
    // 14 + 4 + 14 = 32 columns.
    EXPECT_EQ(c.name_row(year), std::string(14, ' ') + "1999" + std::string(14, ' '));
    EXPECT_EQ(c.vdp().regs[1] & 0x40, 0x40) << "display on";
    EXPECT_GT(pixels_of_colour(c.m, title, 15), 50);
}

// Fields end at "/" or at a byte that is not printable, and show at most 28
// characters; the year 4.
TEST(Os7Boot, TitleFieldsAreCutAtTheirLimits) {
    std::vector<uint8_t> cart = host_cart(0xAA, 0x55);
    const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/SHORT/2024";
    // The 0x40 bytes from 0x24 are zeroed first, so nothing from the default header is left behind
    // the new text.
    std::fill(cart.begin() + 0x24, cart.begin() + 0x64, 0x00);
    std::copy(text.begin(), text.end(), cart.begin() + 0x24);
    // '!' and '>' are printable, so the year can only stop at 4 characters because of its length.
    cart[0x24 + text.size()] = 0x21;      // code after the year: LD HL,0x3E3E
    cart[0x24 + text.size() + 1] = 0x3E;  // reads as "!>>"
    cart[0x24 + text.size() + 2] = 0x3E;
    Console c(&cart);
    c.frames(60);
    // 26 letters and "01" make up the 28 characters shown; the next check makes sure the '2' is
    // cut.
    EXPECT_GE(c.row_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ01"), 0);
    EXPECT_EQ(c.row_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ012"), -1);
    EXPECT_GE(c.row_of("SHORT"), 0);
    const int year = c.row_of("2024");
    ASSERT_GE(year, 0);
    EXPECT_EQ(c.name_row(year), std::string(14, ' ') + "2024" + std::string(14, ' '));
}

TEST(Os7Boot, GameResetSilencesTheSoundChip) {
    Host h;
    ASSERT_TRUE(h.ready);
    h.call(HOST_SOUND_LOUD);
    uint8_t sn[ADAMCORE_SN_STATE_SIZE];
    adamcore_psg_sn_state(h.m, sn);
    // HOST_SOUND_LOUD must leave all four generators at attenuation 0 first, so the reset's effect
    // can be seen.
    for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(sn[8 + ch], 0) << ch;

    adamcore_request_reset(h.m, 1);
    h.frames(2);
    adamcore_psg_sn_state(h.m, sn);
    // Attenuation 15 is off on this chip.
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(sn[8 + ch], 15) << ch;
}

TEST(Os7Vectors, RstAndFrameInterruptReachTheCartridge) {
    Host h;
    ASSERT_TRUE(h.ready);
    h.call(HOST_DO_RSTS);
    // Each RST from 08h to 38h must reach its cartridge handler exactly once, as counted at
    // HOST_RST_HITS + n.
    for (int v = 1; v <= 7; ++v) EXPECT_EQ(h.peek(static_cast<uint16_t>(HOST_RST_HITS + v)), 1) << "RST " << v * 8;

    EXPECT_EQ(h.peek16(HOST_NMI_COUNT), 0);
    // B names register 1 and C is its value.
    h.call(WRITE_REGISTER, {.bc = 0x01E0});  // display and frame interrupt on
    h.frames(10);
    // Ten frames give 9 to 11 interrupts, allowing for where the run starts within a frame.
    EXPECT_GE(h.peek16(HOST_NMI_COUNT), 9);
    EXPECT_LE(h.peek16(HOST_NMI_COUNT), 11);
}

TEST(Os7Font, PrintableCharactersAreDistinctAndSpaced) {
    std::set<std::string> seen;
    for (int ch = 0x20; ch < 0x7F; ++ch) {
        const uint8_t* g = rom_glyph(ch);
        uint8_t any = 0;
        for (int row = 0; row < 8; ++row) {
            any |= g[row];
            // The mask 0x83 covers bits 7, 1 and 0. Keeping those clear leaves blank columns
            // between letters.
            EXPECT_EQ(g[row] & 0x83, 0) << "character " << ch << " row " << row << " outside bits 6-2";
        }
        if (ch == 0x20) EXPECT_EQ(any, 0);
        else EXPECT_NE(any, 0) << "character " << ch;
        // The set rejects an 8-byte glyph it already holds, so two identical glyphs fail here.
        EXPECT_TRUE(seen.insert(std::string(g, g + 8)).second) << "character " << ch << " repeats another";
    }
    // Bytes 0x6C and 0x6D hold a little-endian offset into the ROM, which must point at the glyph
    // for '0'.
    const int digit0 = adam_rom_os7[0x6C] | adam_rom_os7[0x6D] << 8;
    EXPECT_EQ(&adam_rom_os7[digit0], rom_glyph('0')) << "NUMBER_TABLE";
    EXPECT_EQ(adam_rom_os7[0x69], 60) << "AMERICA";
}

TEST(Os7Cartridge, CvbasicExampleRunsItsSprites) {
    const std::string path = vessaro_testdata_dir() + "/cartridges/cvbasic-example.rom";
    // When the ROM file is missing, the test is skipped rather than failed.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) std::fclose(f);
    else GTEST_SKIP() << "test data not found: " << path;

    Console c(nullptr, path.c_str());
    ASSERT_NE(c.m, nullptr);
    c.frames(2);
    const std::vector<uint16_t> early(adamcore_framebuffer(c.m, nullptr, nullptr),
                                      adamcore_framebuffer(c.m, nullptr, nullptr) + 256 * 212);
    const uint64_t nmis = c.nmi_count();
    c.frames(60);
    // 55 of 60 leaves room for frames in which the program is busy.
    EXPECT_GE(c.nmi_count() - nmis, 55u) << "its frame interrupt handler runs";

    // SPRITE n, y - 1, x, pattern, colour for three 16x16 sprites; the
    // program moves them to other slots every frame to share the scan lines.
    auto sprite_table = [&c] {
        const tms9928a& v = c.vdp();
        // The sprite attribute table's address is register 5's low 7 bits times 0x80.
        const int sat = (v.regs[5] & 0x7F) * 0x80;
        return std::vector<uint8_t>(v.vram + sat, v.vram + sat + 128);
    };
    auto has_entry = [](const std::vector<uint8_t>& sat, const std::array<uint8_t, 4>& e) {
        for (int s = 0; s < 32; ++s)
            if (sat[s * 4] == e[0] && sat[s * 4 + 1] == e[1] && sat[s * 4 + 2] == e[2] && (sat[s * 4 + 3] & 0x0F) == e[3])
                return true;
        return false;
    };
    const std::vector<uint8_t> sat = sprite_table();
    const std::array<uint8_t, 4> want[3] = {{174, 120, 64, 10}, {89, 120, 68, 8}, {39, 120, 72, 8}};
    for (const auto& e : want) EXPECT_TRUE(has_entry(sat, e)) << "sprite at y " << int(e[0]);
    c.frames(1);
    EXPECT_NE(sprite_table(), sat) << "the sprite slots move on every frame";
    // Bit 0x02 of register 1 selects 16x16 sprites.
    EXPECT_EQ(c.vdp().regs[1] & 0x42, 0x42) << "display on, 16x16 sprites";

    const uint16_t* now = adamcore_framebuffer(c.m, nullptr, nullptr);
    EXPECT_FALSE(std::equal(early.begin(), early.end(), now)) << "the picture changed";
    struct Box {
        int top, colour;
    };
    for (const Box& b : {Box{175, 10}, Box{90, 8}, Box{40, 8}}) {
        const uint16_t want_colour = adamcore_palette565(c.m)[b.colour];
        int n = 0;
        for (int y = b.top; y < b.top + 16; ++y)
            for (int x = 120; x < 136; ++x) n += pixel(c.m, x, y) == want_colour;
        EXPECT_GT(n, 20) << "sprite drawn from line " << b.top;
    }
}

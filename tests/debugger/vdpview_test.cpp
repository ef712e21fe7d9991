// The state views of the video processor: table layout, texts, hex dump,
// poke lines and the four pictures, on screens built by port writes.
#include "debugger/vdpview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "video_screen.h"

namespace {

// The name-table render is 256x192 pixels at 4 RGBA bytes each.
std::vector<uint8_t> render_screen(const adamvdp_snapshot& s) {
    std::vector<uint8_t> out(256 * 192 * 4);
    adamvdp_render_nametable(&s, out.data());
    return out;
}

// Repacks the RGBA bytes as 0xAARRGGBB so they compare directly with Screen::argb.
uint32_t pixel(const std::vector<uint8_t>& rgba, int width, int x, int y) {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return static_cast<uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
}

std::string report(const adamvdp_snapshot& s) {
    std::vector<char> buf(4096);
    adamvdp_format_state(&s, buf.data(), buf.size());
    return buf.data();
}

}  // namespace

// The decoded screen matches what the chip itself draws (no sprites are on)
// in every mode, including an undefined mix, which draws as the first of
// Text, Multicolor, Graphics II that matches.
TEST(VdpView, DecodedScreenMatchesTheChipInEveryMode) {
    struct Case {
        const char* name;
        void (*build)(Screen&);
        uint8_t extra_r0;
    } cases[] = {{"Graphics I", graphics1, 0},  {"Graphics II", graphics2, 0}, {"Multicolor", multicolor, 0},
                 {"Text", text40, 0},           {"Text with M3", text40, 0x02}};
    for (const Case& c : cases) {
        Screen s;
        c.build(s);
        // This replaces R0 rather than OR-ing into it. text40 leaves R0 at 0, so only M3 ends up
        // set, alongside the M1 bit in R1.
        if (c.extra_r0) s.reg(0, c.extra_r0);
        // frame() draws each line through the chip itself. Its picture has 10 border rows above
        // the display and no alpha, hence the y + 10 offset and the OR with 0xFF000000 below.
        auto cap = s.frame();
        const std::vector<uint8_t> out = render_screen(s.snapshot());
        int wrong = 0;
        for (int y = 0; y < 192; ++y)
            for (int x = 0; x < 256; ++x)
                wrong += pixel(out, 256, x, y) != (cap->frame_picture[(y + 10) * 256 + x] | 0xFF000000u);
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST(VdpView, BlankedScreenAndBackdropZeroShowBlack) {
    Screen s;
    graphics1(s);
    s.reg(1, 0x80);  // display off
    s.reg(7, 0xF0);  // backdrop 0: black
    const std::vector<uint8_t> out = render_screen(s.snapshot());
    // A transparent backdrop, drawn on a blanked screen, falls back to palette entry 1 at both
    // corners.
    EXPECT_EQ(pixel(out, 256, 0, 0), s.argb(1));
    EXPECT_EQ(pixel(out, 256, 255, 191), s.argb(1));
}

// The fixed registers give the same bases in every case: R2 $06 × $400 = $1800 for names, R5 $36 ×
// $80 = $1B00 for sprite attributes, R6 $07 × $800 = $3800 for sprite patterns. In Graphics II,
// bit 7 of R3 picks $2000 and (R3 & $7F) << 3 | 7 is the colour mask: $FF gives $3FF, $9F gives
// $0FF. Bit 2 of R4 picks the pattern half and (R4 & 3) << 8 | $FF is its mask.
TEST(VdpView, TableLayoutByMode) {
    struct Case {
        uint8_t r0, r1, r3, r4;
        int mode;
        uint16_t color_base, color_size, color_mask, pattern_base, pattern_size, pattern_mask, sat_size;
    } cases[] = {
        {0x00, 0xC0, 0x80, 0x01, 0, 0x2000, 32, 0, 0x0800, 2048, 0, 128},          // Graphics I
        {0x02, 0xC0, 0xFF, 0x03, 1, 0x2000, 6144, 0x3FF, 0x0000, 6144, 0x3FF, 128},  // Graphics II, full tables
        {0x02, 0xC0, 0x9F, 0x07, 1, 0x2000, 6144, 0x0FF, 0x2000, 6144, 0x3FF, 128},  // R3 $9F: mask $0FF
        {0x00, 0xC8, 0x80, 0x01, 2, 0, 0, 0, 0x0800, 1536, 0, 128},                  // Multicolor
        {0x00, 0xD0, 0x80, 0x01, 3, 0, 0, 0, 0x0800, 2048, 0, 0},                    // Text
        {0x02, 0x50, 0x80, 0x01, 4, 0x2000, 32, 0, 0x0800, 2048, 0, 128},          // M1 and M3: undefined
    };
    for (const Case& c : cases) {
        adamvdp_snapshot s{};
        s.regs[0] = c.r0;
        s.regs[1] = c.r1;
        s.regs[2] = 0x06;
        s.regs[3] = c.r3;
        s.regs[4] = c.r4;
        s.regs[5] = 0x36;
        s.regs[6] = 0x07;
        adamvdp_tables t;
        adamvdp_get_tables(&s, &t);
        SCOPED_TRACE(t.mode_name);
        EXPECT_EQ(t.mode, c.mode);
        EXPECT_EQ(t.name_base, 0x1800);
        // Text has 40 × 24 = 960 names; the other modes have 32 × 24 = 768.
        EXPECT_EQ(t.name_size, c.mode == 3 ? 960 : 768);
        EXPECT_EQ(t.color_base, c.color_base);
        EXPECT_EQ(t.color_size, c.color_size);
        EXPECT_EQ(t.color_mask, c.color_mask);
        EXPECT_EQ(t.pattern_base, c.pattern_base);
        EXPECT_EQ(t.pattern_size, c.pattern_size);
        EXPECT_EQ(t.pattern_mask, c.pattern_mask);
        EXPECT_EQ(t.sat_size, c.sat_size);
        // Sprite bases are checked only in the modes that have sprites.
        if (c.sat_size) {
            EXPECT_EQ(t.sat_base, 0x1B00);
            EXPECT_EQ(t.spt_base, 0x3800);
        }
    }
}

TEST(VdpView, ReportTexts) {
    Screen g2;
    graphics2(g2);
    const std::string a = report(g2.snapshot());
    EXPECT_EQ(a.substr(0, a.find("\n\n")),
              "Mode  Graphics II\nVRAM address counter $" + [&] {
                  char b[8];
                  std::snprintf(b, sizeof b, "%04X", g2.snapshot().address);
                  return std::string(b);
              }() + "    backdrop 5 (Light Blue)");
    EXPECT_NE(a.find("  Color table        $2000   6144 bytes  index mask $3FF\n"), std::string::npos) << a;
    EXPECT_NE(a.find("  Pattern generator  $0000   6144 bytes  index mask $3FF\n"), std::string::npos) << a;
    // Only the table section before the register list is searched, since register lines such as
    // R3's also carry "index mask".
    const std::string tables = a.substr(0, a.find("Registers"));
    int masks = 0;
    for (size_t at = tables.find("index mask"); at != std::string::npos; at = tables.find("index mask", at + 1)) ++masks;
    EXPECT_EQ(masks, 2) << "only the colour and pattern tables carry masks";
    EXPECT_NE(a.find("  R3 $FF  Color table        $2000, 6144 bytes, index mask $3FF\n"), std::string::npos) << a;
    EXPECT_NE(a.find("  R1 $C0  Mode / control     16K, display on, VBlank IRQ off, M1=0 M2=0, sprites 8x8\n"),
              std::string::npos)
        << a;

    Screen tx;
    text40(tx);
    // $90 keeps M1 (text) with the display bit clear.
    tx.reg(1, 0x90);  // blanked
    const std::string b = report(tx.snapshot());
    EXPECT_EQ(b.substr(0, b.find('\n')), "Mode  Text   (display blanked)");
    EXPECT_NE(b.find("  Color table        --     (not used in this mode)\n"), std::string::npos) << b;
    EXPECT_NE(b.find("  Sprite attributes  --     (not used in this mode)\n"), std::string::npos);
    EXPECT_NE(b.find("  Sprite patterns    --     (not used in this mode)\n"), std::string::npos);
    EXPECT_NE(b.find("  R7 $F4  Colors             text FG 15 (White), backdrop 4 (Dark Blue)\n"), std::string::npos)
        << b;
    EXPECT_NE(b.find("no sprites in this mode"), std::string::npos);
    // The register decode still shows R3's address even in a mode that ignores it.
    EXPECT_NE(b.find("  R3 $00  Color table        $0000 (unused in this mode)\n"), std::string::npos) << b;

    adamvdp_snapshot st{};
    // $C5 sets F and 5S, clears C and leaves 5 in the low five bits as the sprite number.
    st.status = 0xC5;
    char line[160];
    adamvdp_describe_status(&st, line, sizeof line);
    EXPECT_STREQ(line, "F=1 (VBlank IRQ pending)  5S=1  C=0  5th/last sprite 5");
    // R8 is beyond the eight registers: empty text, count 0.
    EXPECT_EQ(adamvdp_describe_register(&st, 8, line, sizeof line), 0);
    EXPECT_STREQ(line, "");

    // Truncation: never past the buffer, always terminated.
    char tiny[6];
    // A 6-byte buffer keeps 5 characters plus the terminator, and the return counts those 5.
    EXPECT_EQ(adamvdp_format_state(&st, tiny, sizeof tiny), 5);
    EXPECT_STREQ(tiny, "Mode ");
    // Out-of-range indexes give "?" rather than failing.
    EXPECT_STREQ(adamvdp_color_name(16), "?");
    EXPECT_STREQ(adamvdp_register_name(-1), "?");
}

TEST(VdpView, HexDumpWrapsAtTheTopOfVideoRam) {
    adamvdp_snapshot s{};
    for (int k = 0; k < 16384; ++k) s.vram[k] = static_cast<uint8_t>(k & 0xFF);
    s.vram[0x3FF8] = 'A';
    char buf[256];
    // The first row runs from $3FF8 to $3FFF and then wraps to $0000–$0007, so the second row
    // starts at $0008. The text column shows 'A' and a '.' for each unprintable byte.
    adamvdp_format_hex(s.vram, 0x3FF8, 2, buf, sizeof buf);
    EXPECT_STREQ(buf,
                 "3FF8  41 F9 FA FB FC FD FE FF 00 01 02 03 04 05 06 07  A...............\n"
                 "0008  08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17  ................\n");
    // Zero rows writes an empty string and returns 0.
    EXPECT_EQ(adamvdp_format_hex(s.vram, 0, 0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

// The result is the number of bytes parsed, or -1 on error. The address may carry a 0x or $ prefix
// and may be followed by ':', '=', ',', spaces or tabs. Bytes are runs of hex pairs or single
// digits. FFFF is folded to $3FFF, while a fifth address digit, a three-digit byte, a non-hex
// character or a bare prefix is rejected.
TEST(VdpView, PokeLines) {
    struct Case {
        const char* text;
        int result;
        uint16_t address;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"1800: 41 42", 2, 0x1800, {0x41, 0x42}},
        {"1800", 0, 0x1800, {}},
        {"0x1800:4142", 2, 0x1800, {0x41, 0x42}},
        {"$3FF0 = 010203", 3, 0x3FF0, {1, 2, 3}},
        {"1800 4", 1, 0x1800, {0x04}},
        {" ,FFFF,\t1,2 ", 2, 0x3FFF, {1, 2}},
        {"1800 123", -1, 0, {}},
        {"18000 1", -1, 0, {}},
        {"1800 G", -1, 0, {}},
        {"", -1, 0, {}},
        {"0x", -1, 0, {}},
        {"1800: 41x", -1, 0, {}},
    };
    for (const Case& c : cases) {
        uint16_t address = 0;
        uint8_t bytes[8] = {};
        EXPECT_EQ(adamvdp_parse_poke(c.text, &address, bytes, 8), c.result) << c.text;
        // On a parse error the outputs are not checked.
        if (c.result < 0) continue;
        EXPECT_EQ(address, c.address) << c.text;
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + c.result), c.bytes) << c.text;
    }
    uint16_t address;
    uint8_t two[2];
    // The byte count must fit the given capacity, or the whole line fails.
    EXPECT_EQ(adamvdp_parse_poke("0 010203", &address, two, 2), -1) << "more bytes than the capacity";
}

TEST(VdpView, PatternAndSpriteSheets) {
    Screen s;
    graphics2(s);
    // Bit 1 of R1 selects 16x16 sprites.
    s.reg(1, 0xC2);  // 16x16 sprites
    // Attribute $80 gives sprite 0 the early-clock bit with colour 0; name 7 is rounded down to
    // pattern 4 in 16x16 mode.
    s.write(0x1B00, {10, 20, 0x07, 0x80, 30, 40, 9, 0x00});  // sprite 0 colour 0 with early clock, sprite 1
    s.fill(0x3800 + 4 * 8, 0, 32);
    s.write(0x3800 + 4 * 8, {0x80});       // top-left block, first row: leftmost pixel
    s.write(0x3800 + 5 * 8, {0x01});       // bottom-left block, first row: rightmost pixel
    s.write(0x3800 + 6 * 8 + 7, {0x80});   // top-right block, last row
    const adamvdp_snapshot snap = s.snapshot();

    // The sheet is 128x64: 32 sprites of 16x16 at eight per row.
    std::vector<uint8_t> sheet(128 * 64 * 4);
    adamvdp_sprite info[32];
    adamvdp_render_sprites(&snap, sheet.data(), info);
    EXPECT_EQ(info[0].pattern, 4) << "16x16 sprites use name & $FC";
    EXPECT_EQ(info[0].colour, 0);
    EXPECT_EQ(info[0].early_clock, 1);
    // The sheet draws colour 0 as a visible grey so a transparent-coloured sprite can still be
    // seen.
    EXPECT_EQ(pixel(sheet, 128, 0, 0), 0xFF393C39u) << "colour 0 shows (57, 60, 57)";
    // Bit 0 of the second block's first row lands at x = 7, y = 8, which shows the second block
    // below the first.
    EXPECT_EQ(pixel(sheet, 128, 7, 8), 0xFF393C39u) << "the second block is the bottom-left one";
    // The third block's last row, leftmost pixel, lands at x = 8, y = 7, which shows the third
    // block to the right of the first.
    EXPECT_EQ(pixel(sheet, 128, 8, 7), 0xFF393C39u) << "the third block is the top-right one";
    EXPECT_EQ(pixel(sheet, 128, 1, 0), 0u) << "clear bits stay transparent";

    // Graphics II: the bank chooses the third of the pattern table.
    std::vector<uint8_t> pats(256 * 64 * 4);
    adamvdp_render_patterns(&snap, 2, pats.data());
    // Bank 2 starts at pattern 512, byte 512 × 8 = $1000. Set bits are drawn light and clear bits
    // dark.
    const uint8_t first = snap.vram[512 * 8];  // pattern 0 of bank 2
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(pixel(pats, 256, b, 0), (first >> (7 - b)) & 1 ? 0xFFE6E6E6u : 0xFF202020u) << b;
}

TEST(VdpView, PalettePicture) {
    Screen s;
    const adamvdp_snapshot snap = s.snapshot();
    // The picture is 320x80: two rows of eight 40-pixel cells, with colour index = row × 8 +
    // column.
    std::vector<uint8_t> pic(320 * 80 * 4);
    adamvdp_render_palette(&snap, pic.data());
    EXPECT_EQ(pixel(pic, 320, 0, 0), 0xFF1E1E22u) << "background";
    EXPECT_EQ(pixel(pic, 320, 40 + 2, 2), 0xFF6E6E78u) << "frame of colour 1";
    // Inside the cell's frame, the square is drawn in the colour's own ARGB.
    EXPECT_EQ(pixel(pic, 320, 40 + 20, 20), s.argb(1)) << "colour 1's square";
    EXPECT_EQ(pixel(pic, 320, 40 + 8, 6), 0xFFFFFFFFu) << "black gets a white digit (the top of a 1)";
    EXPECT_EQ(pixel(pic, 320, 40 + 6, 6), s.argb(1)) << "the 1 has no top-left pixel";
    // Cell 15 sits in column 7 of row 1; the digit colour contrasts with the cell colour.
    EXPECT_EQ(pixel(pic, 320, 7 * 40 + 6, 40 + 6), 0xFF000000u) << "white (15) gets a black digit";
    // Colour 0 sits in cell 0, and its transparency is drawn as a checkerboard of a grey and
    // colour 0's own ARGB.
    EXPECT_EQ(pixel(pic, 320, 3 + 5, 3 + 30), 0xFF4A4A52u) << "transparent shows the checkerboard";
    EXPECT_EQ(pixel(pic, 320, 3 + 5, 3 + 25), s.argb(0)) << "checkerboard squares alternate";
}

// The video tab on frames built by port writes and fed to it: line bands,
// pictures with zoom and overlays, pixel provenance in every mode, and the
// texts of its sections.
#include "debugger/vidtab.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "video_screen.h"

namespace {

// Owns a tab made by adamvid_tab_new and frees it with adamvid_tab_free when it leaves scope; the
// conversion operator lets it go straight into the C functions.
struct TabPtr {
    adamvid_tab* t;
    explicit TabPtr(adamvid_tab* tab) : t(tab) {}
    ~TabPtr() { adamvid_tab_free(t); }
    operator adamvid_tab*() const { return t; }
};

// A tab without a debugger, fed one frame of the screen, rebuilt at zoom 1.
TabPtr fed(Screen& s, int view = ADAMVID_VIEW_DISPLAY, int source = ADAMVID_SOURCE_SCREEN) {
    // Zoom, view and source are all set before the frame is fed, so the first rebuild, the refresh
    // with 1, already draws with them.
    TabPtr t(adamvid_tab_new(nullptr));
    adamvid_tab_set_zoom(t, 1);
    adamvid_tab_set_view(t, view);
    adamvid_tab_set_source(t, source);
    auto cap = s.frame();
    adamvid_tab_feed(t, cap.get(), 0);
    adamvid_tab_refresh(t, 1);
    return t;
}

// Hovers a point of the current picture and reads back the tab's record for it; in the display
// view the picture includes the border, so display line n sits at y=10+n, as the cases below write
// it.
const adamvid_pixel& at(adamvid_tab* t, int x, int y) {
    adamvid_tab_hover(t, x, y);
    return *adamvid_tab_pixel(t);
}

std::string section(adamvid_tab* t, int sec) {
    std::vector<char> buf(8192);
    adamvid_tab_text(t, sec, buf.data(), buf.size());
    return buf.data();
}

// True when one of the first source_count sources has exactly this start, end and type; order does
// not matter, so a case may list its sources in any order.
bool has_source(const adamvid_pixel& p, int start, int end, int type) {
    for (int k = 0; k < p.source_count; ++k)
        if (p.sources[k].start == start && p.sources[k].end == end && p.sources[k].type == type) return true;
    return false;
}

// Pattern 0 becomes eight bytes of $FF at $3800, and sprite 0's four attribute bytes give y=49,
// x=100, pattern 0 and colour $08, with $D0 written into the next slot at $1B04.
void sprite_setup(Screen& s) {
    s.fill(0x3800, 0xFF, 8);                     // pattern 0: a full block
    s.write(0x1B00, {49, 100, 0, 0x08, 0xD0});  // sprite 0 at y=49 (line 50), x=100, medium red
}

}  // namespace

// Every display pixel of every mode is traced to a colour whose palette entry
// is the pixel itself, with the name byte and pattern bytes among its sources.
TEST(VideoProvenance, EveryTilePixelIsTracedToItsOwnColour) {
    for (auto build : {graphics1, graphics2, multicolor, text40}) {
        Screen s;
        build(s);
        TabPtr t = fed(s);
        int wrong = 0, checked = 0;
        // Samples every third line from 10 to 199 and every fifth column from 0 to 255, 64 rows by
        // 52 columns or 3328 points; more than 2000 of them must be tile pixels for the check to
        // mean anything.
        for (int y = 10; y < 202; y += 3)
            for (int x = 0; x < 256; x += 5) {
                const adamvid_pixel& p = at(t, x, y);
                if (p.kind != ADAMVID_PX_TILE) continue;
                ++checked;
                // A tile point is wrong when the palette colour it names does not give its ARGB
                // value, or when its VRAM address is not the start of its first source.
                wrong += s.argb(p.colour) != p.argb || p.vram_address != p.sources[0].start;
            }
        EXPECT_GT(checked, 2000);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(VideoProvenance, ReportsByCase) {
    // x and y are picture coordinates with the display starting at y=10; entry, vram_address and
    // sprite use -1 for none; an empty sources list leaves the sources unchecked; text_has need
    // only occur somewhere in the pixel text.
    struct Case {
        const char* name;
        void (*build)(Screen&);
        int x, y;
        int kind, entry, vram_address, sprite;
        std::vector<adamvid_source> sources;
        const char* text_has;
    };
    auto with_sprite = [](Screen& s) {
        graphics1(s);
        sprite_setup(s);
    };
    auto magnified = [](Screen& s) {
        graphics1(s);
        sprite_setup(s);
        // Register 1 gets $C1 rather than $C0; the case then expects pattern byte $3804 nine lines
        // into the sprite, row 4 of pattern 0, which follows only when each pattern row covers two
        // lines.
        s.reg(1, 0xC1);
    };
    auto transparent = [](Screen& s) {
        graphics1(s);
        sprite_setup(s);
        // Colour byte 0 at $1B03 makes sprite 0 transparent, so the pixel falls through to its
        // tile.
        s.write(0x1B03, {0x00});
    };
    auto five = [](Screen& s) {
        graphics1(s);
        s.fill(0x3800, 0xFF, 8);
        for (int k = 0; k < 5; ++k) s.write(0x1B00 + 4 * k, {99, uint8_t(20 * k), 0, 0x0F});
        s.write(0x1B14, {0xD0});
    };
    auto blanked = [](Screen& s) {
        graphics1(s);
        s.at_line(100, [](Screen& x) { x.reg(1, 0x80); });
        s.at_line(120, [](Screen& x) { x.reg(1, 0xC0); });
    };
    const Case cases[] = {
        {"Graphics I tile", graphics1, 13, 10 + 21, ADAMVID_PX_TILE, 65, 0x1800 + 65, -1,
         {{0x1800 + 65, 0x1800 + 65, 0}, {199 * 8, 199 * 8 + 7, 0}, {0x2000 + 199 / 8, 0x2000 + 199 / 8, 0}},
         "Name table entry 65 (column 1, row 2) at $1841 holds tile 199 ($C7)\n"},
        {"Graphics II tile", graphics2, 200, 10 + 150, ADAMVID_PX_TILE, 18 * 32 + 25, 0x1800 + 18 * 32 + 25, -1, {},
         "Colours from $"},
        {"Multicolor block", multicolor, 77, 10 + 45, ADAMVID_PX_TILE, 5 * 32 + 9, 0x1800 + 5 * 32 + 9, -1, {},
         "Colour block "},
        {"Text character", text40, 8 + 6 * 39 + 2, 10 + 191, ADAMVID_PX_TILE, 23 * 40 + 39, 0x0800 + 23 * 40 + 39, -1,
         {}, "Text colours from R7: foreground White (15), background Dark blue (4)\n"},
        {"Text side border", text40, 250, 10 + 50, ADAMVID_PX_BACKDROP, -1, -1, -1, {{7, 7, 1}},
         "Inside the display but outside the text columns: the backdrop Dark blue (4)\n"},
        {"sprite over a tile", with_sprite, 103, 10 + 52, ADAMVID_PX_SPRITE, -1, 0x3802, 0,
         {{0x1B00, 0x1B03, 0}, {0x3800, 0x3807, 0}},
         "Sprite 0 in front (attribute y=49 x=100 pattern 0 colour Medium red (8)), pattern byte at $3802\n"},
        {"magnified sprite", magnified, 100 + 9, 10 + 50 + 9, ADAMVID_PX_SPRITE, -1, 0x3804, 0, {}, "Sprite 0 in front"},
        {"transparent sprite", transparent, 103, 10 + 52, ADAMVID_PX_TILE, 6 * 32 + 12, 0x1800 + 6 * 32 + 12, -1, {},
         "holds tile"},
        {"fifth sprite dropped", five, 82, 10 + 101, ADAMVID_PX_TILE, 12 * 32 + 10, 0x1800 + 12 * 32 + 10, -1, {},
         "Not drawn, the line is full (four sprites a line): 4\n"},
        {"top border", graphics1, 5, 3, ADAMVID_PX_BACKDROP, -1, -1, -1, {{7, 7, 1}},
         "Border: the backdrop colour Dark blue (4) from R7."},
        {"blanked line", blanked, 40, 10 + 110, ADAMVID_PX_BACKDROP, -1, -1, -1, {{1, 1, 1}, {7, 7, 1}},
         "Display blanked (R1 bit 6 clear): the backdrop Dark blue (4) from R7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        c.build(s);
        TabPtr t = fed(s);
        const adamvid_pixel& p = at(t, c.x, c.y);
        ASSERT_EQ(p.valid, 1);
        EXPECT_EQ(p.kind, c.kind) << p.text;
        EXPECT_EQ(p.entry, c.entry);
        EXPECT_EQ(p.vram_address, c.vram_address);
        EXPECT_EQ(p.sprite, c.sprite);
        EXPECT_NE(std::string(p.text).find(c.text_has), std::string::npos) << p.text;
        if (p.kind != ADAMVID_PX_BACKDROP) {
            EXPECT_EQ(s.argb(p.colour), p.argb) << p.text;
        }
        for (const adamvid_source& src : c.sources) EXPECT_TRUE(has_source(p, src.start, src.end, src.type)) << src.start;
        // The count is compared only when the case lists sources, so a listed set must be the
        // whole set, not a subset.
        if (!c.sources.empty()) {
            EXPECT_EQ(p.source_count, static_cast<int>(c.sources.size()));
        }
    }
}

// Sprite 1 sits four pixels right of sprite 0 with colour 0, so both boxes cover x=105;
// sprites_under 3 matches bits 0 and 1 set, sprite 0 is in front, and the box reported is sprite
// 0's: x=100, y=10+50, 8 wide.
TEST(VideoProvenance, SpriteDetails) {
    Screen s;
    graphics1(s);
    sprite_setup(s);
    s.write(0x1B04, {49, 104, 0, 0x00, 0xD0});  // sprite 1, transparent, overlapping sprite 0
    TabPtr t = fed(s);
    const adamvid_pixel& p = at(t, 105, 10 + 50);
    EXPECT_EQ(p.sprite, 0);
    EXPECT_EQ(p.sprites_under, 3u);
    EXPECT_EQ(p.box_x, 100);
    EXPECT_EQ(p.box_y, 10 + 50);
    EXPECT_EQ(p.box_w, 8);
    EXPECT_NE(std::string(p.text).find("Also under the pointer: 1\n"), std::string::npos) << p.text;
}

// A Graphics II frame whose pattern base moves at line 96 shows two line
// bands; the decoded screen follows the chip on both sides of the split and a
// pixel below it is traced with the second band's pattern base.
TEST(VideoTab, MidFrameRegisterChangeMakesTwoBands) {
    Screen s;
    graphics2(s);
    s.reg(4, 0x03);
    for (unsigned k = 0; k < 6144; ++k) s.write(0x2000 + k, {uint8_t(k * 29 + 0x31)});
    s.at_line(96, [](Screen& x) { x.reg(4, 0x07); });  // patterns from $2000 below line 96
    s.at_line(0, [](Screen& x) { x.reg(4, 0x03); });
    TabPtr t = fed(s, ADAMVID_VIEW_DECODED);
    auto cap = s.frame();

    int n = 0;
    const adamvid_line_row* rows = adamvid_tab_lines(t, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(rows[0].first, 0);
    EXPECT_EQ(rows[0].last, 95);
    EXPECT_EQ(rows[1].first, 96);
    EXPECT_EQ(rows[1].last, 191);
    EXPECT_EQ(rows[1].changed, 1);
    EXPECT_EQ(rows[1].pattern_base, 0x2000);
    EXPECT_STREQ(rows[1].description,
                 "lines 96-191: Graphics II, names $1800, patterns $2000, colours $2000, sprites $1B00/$3800, "
                 "backdrop 5 [1 register changed here]");

    int w = 0, h = 0;
    const uint32_t* pic = adamvid_tab_picture(t, &w, &h);
    ASSERT_NE(pic, nullptr);
    ASSERT_EQ(w, 256);
    ASSERT_EQ(h, 192);
    int wrong = 0;
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 256; ++x) wrong += pic[y * 256 + x] != (cap->frame_picture[(y + 10) * 256 + x] | 0xFF000000u);
    EXPECT_EQ(wrong, 0) << "the decoded screen follows the split";

    // In the decoded view y=100 is a picture line below the split at 96, so its second source must
    // lie in the lower band's patterns from $2000 on.
    const adamvid_pixel& p = at(t, 40, 100);
    EXPECT_GE(p.sources[1].start, 0x2000) << p.text;
    EXPECT_EQ(s.argb(p.colour), p.argb);

    // The register text counts the change down the frame.
    const std::string regs = section(t, ADAMVID_SECTION_REGISTERS);
    EXPECT_NE(regs.find("R4   07   Pattern generator: "), std::string::npos) << regs;
    EXPECT_NE(regs.find("  [changed 1 time down the frame, first at line 96]\n"), std::string::npos) << regs;
}

// Zoom 0 asks for an automatic zoom from the viewport: 600x500 gives 2, since the 256x212 frame at
// 3 would be 768 wide. At 5000x5000 it gives 8 although 9 to 19 would fit, and the picture is
// 2048x1696, eight times 256x212.
TEST(VideoTab, ZoomAndValuesPicture) {
    Screen s;
    graphics1(s);
    s.write(0x1800, {0x00, 0xFF, 0x80});
    TabPtr t = fed(s);
    adamvid_tab_set_zoom(t, 0);
    adamvid_tab_set_viewport(t, 600, 500);
    adamvid_tab_refresh(t, 0);
    EXPECT_EQ(adamvid_tab_effective_zoom(t), 2);
    adamvid_tab_set_viewport(t, 5000, 5000);
    adamvid_tab_refresh(t, 0);
    EXPECT_EQ(adamvid_tab_effective_zoom(t), 8) << "16 would pass six million pixels";
    int w = 0, h = 0;
    adamvid_tab_picture(t, &w, &h);
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 1696);

    adamvid_tab_set_view(t, ADAMVID_VIEW_DECODED);
    adamvid_tab_set_source(t, ADAMVID_SOURCE_SPRITES);
    adamvid_tab_set_zoom(t, 12);
    adamvid_tab_refresh(t, 0);
    EXPECT_EQ(adamvid_tab_effective_zoom(t), 12);

    // In the values view each name table entry is eight pixels wide at zoom 1, so pixels 0, 8 and
    // 16 show entries 0 to 2, written above as $00, $FF and $80, and point 17,3 is column 2 of row
    // 0.
    adamvid_tab_set_view(t, ADAMVID_VIEW_VALUES);
    adamvid_tab_set_zoom(t, 1);
    adamvid_tab_refresh(t, 0);
    const uint32_t* pic = adamvid_tab_picture(t, &w, &h);
    EXPECT_EQ(pic[0], 0xFF2828FFu);
    EXPECT_EQ(pic[8], 0xFFFF2837u);
    EXPECT_EQ(pic[16], 0xFF93C795u);
    const adamvid_pixel& p = at(t, 17, 3);
    EXPECT_STREQ(p.text, "Picture pixel 17,3\nName table entry 2 (column 2, row 0) at $1802 = $80 (128)\n");
}

// Multicolor has no picture in the decoded patterns view, only an explanation; the Beam view makes
// refresh return 7 and explain itself while the machine runs.
TEST(VideoTab, ViewMessages) {
    Screen s;
    multicolor(s);
    TabPtr t = fed(s, ADAMVID_VIEW_DECODED, ADAMVID_SOURCE_PATTERNS);
    EXPECT_STREQ(adamvid_tab_why(t),
                 "Multicolor has no pattern sheet: its pattern table holds the block colours, two to a byte.");
    EXPECT_EQ(adamvid_tab_picture(t, nullptr, nullptr), nullptr);
    adamvid_tab_set_view(t, ADAMVID_VIEW_BEAM);
    EXPECT_EQ(adamvid_tab_refresh(t, 0), 7);
    EXPECT_NE(std::string(adamvid_tab_why(t)).find("The Beam view needs the machine stopped"), std::string::npos);
}

TEST(VideoTab, OverlaysTintWhatTheyCover) {
    Screen s;
    text40(s);
    TabPtr t = fed(s);
    adamvid_tab_set_overlays(t, ADAMVID_OVERLAY_BORDER | ADAMVID_OVERLAY_SPRITES);
    adamvid_tab_refresh(t, 0);
    const uint32_t* pic = adamvid_tab_picture(t, nullptr, nullptr);
    auto cap = s.frame();
    // Mixes each of the three colour channels as (old*(256-a) + tint*a) >> 8 and sets alpha; with
    // a=70 a zero channel under tint channel $C0 becomes 192*70/256 = 52.
    auto blend = [](uint32_t old, uint32_t tint, int a) {
        uint32_t out = 0xFF000000u;
        for (int sh = 0; sh <= 16; sh += 8)
            out |= ((((old >> sh) & 255) * (256 - a) + ((tint >> sh) & 255) * a) >> 8) << sh;
        return out;
    };
    EXPECT_EQ(pic[0], blend(cap->frame_picture[0], 0x006040C0u, 70)) << "border row";
    EXPECT_EQ(pic[20 * 256 + 3], blend(cap->frame_picture[20 * 256 + 3], 0x006040C0u, 70)) << "text side column";
    EXPECT_EQ(pic[20 * 256 + 100], cap->frame_picture[20 * 256 + 100] | 0xFF000000u) << "text area untouched";
}

// Point 13,31 is the tile of entry 65 at $1841, so the dump moves to $1840. Pinning 14,32, the
// same tile, unpins and adamvid_tab_pixel returns null; pinning 100,100 moves to column 12, row
// (100-10)/8 = 11, whose box corner is 96, 98.
TEST(VideoTab, PinFollowsClicksAndMovesTheDump) {
    Screen s;
    graphics1(s);
    TabPtr t = fed(s);
    adamvid_tab_pin(t, 13, 31);
    ASSERT_NE(adamvid_tab_pixel(t), nullptr);
    EXPECT_EQ(adamvid_tab_vram_base(t), 0x1840) << "the 16-byte row of the name byte";
    adamvid_tab_pin(t, 14, 32);  // same tile: unpins
    EXPECT_EQ(adamvid_tab_pixel(t), nullptr);
    adamvid_tab_pin(t, 13, 31);
    adamvid_tab_pin(t, 100, 100);  // another tile: moves
    EXPECT_EQ(adamvid_tab_pixel(t)->entry, 11 * 32 + 12);
    adamvid_tab_hover(t, -1, -1);
    EXPECT_EQ(adamvid_tab_pixel(t)->entry, 11 * 32 + 12) << "the pin outlives the pointer";
    adamvid_box hover{}, pin{};
    EXPECT_EQ(adamvid_tab_marks(t, &hover, &pin), 2);
    EXPECT_EQ(pin.x, 96);
    EXPECT_EQ(pin.y, 10 + 88);
}

TEST(VideoTab, SectionTexts) {
    Screen s;
    text40(s);
    TabPtr t = fed(s);
    const std::string colours = section(t, ADAMVID_SECTION_COLOURS);
    EXPECT_NE(colours.find("15 White (15)   "), std::string::npos) << colours;
    EXPECT_NE(colours.find("  text foreground (R7)\n"), std::string::npos) << colours;
    EXPECT_NE(colours.find(" 4 Dark blue (4)"), std::string::npos);
    EXPECT_NE(colours.find("  backdrop, text background (R7)\n"), std::string::npos);
    EXPECT_NE(colours.find(" 0 Transparent (0)      000000  0 px  transparent (shows the backdrop)\n"),
              std::string::npos)
        << colours;

    const std::string timing = section(t, ADAMVID_SECTION_TIMING);
    // The timing lines agree: 228 clocks a line times 262 lines is 59736 clocks, which at 3.579545
    // MHz is 16.69 ms a frame or 59.92 Hz, and 228 clocks is 63.7 us.
    EXPECT_EQ(timing.substr(0, timing.find('\n')), "Standard: NTSC, 59.92 Hz, 262 lines a frame");
    EXPECT_NE(timing.find("Line: 228 Z80 clocks at 3.579545 MHz = 63.7 us\n"), std::string::npos) << timing;
    EXPECT_NE(timing.find("Frame: 59736 Z80 clocks = 16.69 ms\n"), std::string::npos);
    EXPECT_NE(timing.find("Logged frame: 7 (a register write shows from the line it lands on)\n"), std::string::npos);
    EXPECT_EQ(timing.substr(timing.rfind("Beam")), "Beam: (stopped only)\n") << "a running machine";

    EXPECT_EQ(section(t, ADAMVID_SECTION_PIXEL), "No pixel under the pointer.\n");
    EXPECT_STREQ(adamvid_tab_status(t),
                 "Text, 192 lines, NTSC 60 Hz, display on, no sprites\nRunning; frame 8, the line log is recorded");

    // Register ages: a change shows "0 refreshes ago", then "1 refresh ago",
    // and is gone after twelve unchanged rebuilds.
    s.reg(7, 0xF5);
    auto cap = s.frame();
    cap->frame_lines[0].regs[7] = 0xF5;
    adamvid_tab_feed(t, cap.get(), 0);
    adamvid_tab_refresh(t, 0);
    EXPECT_NE(section(t, ADAMVID_SECTION_REGISTERS).find("R7   F5   Colors: text FG 15 (White), backdrop 5 (Light Blue)  [changed 0 refreshes ago]\n"),
              std::string::npos)
        << section(t, ADAMVID_SECTION_REGISTERS);
    adamvid_tab_refresh(t, 1);
    EXPECT_NE(section(t, ADAMVID_SECTION_REGISTERS).find("[changed 1 refresh ago]"), std::string::npos);
    // Eleven more rebuilds make twelve since the change, after which no register line mentions
    // refreshes.
    for (int k = 0; k < 11; ++k) adamvid_tab_refresh(t, 1);
    EXPECT_EQ(section(t, ADAMVID_SECTION_REGISTERS).find("refresh"), std::string::npos);

    adamvid_tab_set_vram_base(t, 0x0800);
    const std::string vram = section(t, ADAMVID_SECTION_VRAM);
    EXPECT_EQ(vram.substr(0, 6), "0800  ");
    EXPECT_EQ(std::count(vram.begin(), vram.end(), '\n'), 16);
}

TEST(VideoTab, NamesAndPokeWithoutDebugger) {
    EXPECT_EQ(adamvid_section_from_name("regs"), ADAMVID_SECTION_REGISTERS);
    EXPECT_EQ(adamvid_section_from_name("REG"), ADAMVID_SECTION_REGISTERS);
    EXPECT_EQ(adamvid_section_from_name("v"), ADAMVID_SECTION_VRAM);
    EXPECT_EQ(adamvid_section_from_name("sprites"), -1);
    EXPECT_EQ(adamvid_section_from_name(""), -1);
    char text[256];
    adamvid_tab_text_for(nullptr, "spritez", text, sizeof text);
    EXPECT_STREQ(text, "unknown section \"spritez\" (pixel, registers, colours, lines, timing, vram)\n");

    TabPtr t(adamvid_tab_new(nullptr));
    char msg[160];
    // A poke with only an address returns 0 and moves the dump base down to its 16-byte row, $3FF7
    // to $3FF0; writing bytes needs a debugger, and a line that is not an address gets the usage
    // message.
    EXPECT_EQ(adamvid_tab_poke(t, "3FF7", msg, sizeof msg), 0);
    EXPECT_EQ(adamvid_tab_vram_base(t), 0x3FF0);
    EXPECT_EQ(adamvid_tab_poke(t, "3FF7: 1", msg, sizeof msg), -1);
    EXPECT_STREQ(msg, "No debugger to write through.");
    EXPECT_EQ(adamvid_tab_poke(t, "zz", msg, sizeof msg), -1);
    EXPECT_STREQ(msg, "Not a poke line. Use an address, then optionally \":\" and hex bytes (1800: 41 42).");
}

// Each variable is read when a tab is made, so it is set just before adamvid_tab_new and removed
// right after, leaving nothing for later cases; cases that leave the overlays variable unset
// expect overlays 2, zoom 5 leaves zoom 0 while 12 is taken, and b picks the Beam view.
TEST(VideoTab, Environment) {
    struct Case {
        const char* name;
        const char* value;
        int overlays, zoom, view;
    } cases[] = {
        {"ADAM_DEBUGGER_VIDEO_OVERLAYS", "grid,none,beam", 8, 0, 0},
        {"ADAM_DEBUGGER_VIDEO_OVERLAYS", "", 0, 0, 0},
        {"ADAM_DEBUGGER_VIDEO_OVERLAYS", "all", 63, 0, 0},
        {"ADAM_DEBUGGER_VIDEO_ZOOM", "5", 2, 0, 0},
        {"ADAM_DEBUGGER_VIDEO_ZOOM", "12", 2, 12, 0},
        {"ADAM_DEBUGGER_VIDEO_VIEW", "b", 2, 0, ADAMVID_VIEW_BEAM},
    };
    for (const Case& c : cases) {
        setenv(c.name, c.value, 1);
        TabPtr t(adamvid_tab_new(nullptr));
        unsetenv(c.name);
        EXPECT_EQ(adamvid_tab_overlays(t), c.overlays) << c.name << "=" << c.value;
        EXPECT_EQ(adamvid_tab_zoom(t), c.zoom) << c.name << "=" << c.value;
        EXPECT_EQ(adamvid_tab_view(t), c.view) << c.name << "=" << c.value;
    }
}

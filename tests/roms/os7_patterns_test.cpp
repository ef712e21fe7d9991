// The system ROM's pattern transforms (REFLECT_VERTICAL, REFLECT_HORIZONTAL,
// ROTATE_90, ENLARGE) and its game option screen.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "os7_harness.h"

using namespace os7test;

namespace {

using Pattern = std::array<uint8_t, 8>;

// Bit 7 of a row byte is the leftmost pixel, so x = 0 tests 0x80 and x = 7 tests 0x01. For
// example, a row of 0xF0 has pixels 0 to 3 set.
bool pixel(const uint8_t* p, int x, int y) { return (p[y] & (0x80 >> x)) != 0; }

// Two sources: a lopsided shape, and the top row alone.
const Pattern k_sources[2] = {{0xF0, 0x80, 0xE0, 0x80, 0x81, 0x03, 0x00, 0x55}, {0xFF, 0, 0, 0, 0, 0, 0, 0}};

// One ROM entry under test, paired with a rule that gives every pixel it should write.
struct Transform {
    const char* name;
    uint16_t entry;
    // ENLARGE writes four 8x8 entries for each source; the other transforms write one.
    int made;  // destination entries per source entry
    // Whether pixel (x, y) of the made block (8 wide, 8 * made high as the
    // entries follow each other) is set, for source pattern s.
    bool (*expect)(const uint8_t* s, int x, int y);
};

const Transform k_transforms[] = {
    {"REFLECT_VERTICAL", REFLECT_VERTICAL, 1, [](const uint8_t* s, int x, int y) { return pixel(s, 7 - x, y); }},
    {"REFLECT_HORIZONTAL", REFLECT_HORIZONTAL, 1, [](const uint8_t* s, int x, int y) { return pixel(s, x, 7 - y); }},
    // clockwise: the top row becomes the right column
    {"ROTATE_90", ROTATE_90, 1, [](const uint8_t* s, int x, int y) { return pixel(s, y, 7 - x); }},
    // entries: top left, bottom left, top right, bottom right of a 16x16 block
    {"ENLARGE", ENLARGE, 4,
     [](const uint8_t* s, int x, int y) {
         // quarter picks which of the four entries row y falls in. Entries 2 and 3 are the right
         // half, so 8 is added to x; entries 1 and 3 are the bottom half, so 8 is added to y. Each
         // source pixel then covers a 2x2 block. Example: with x = 3 and y = 13, quarter is 1, bx
         // is 3 and by is 13, which reads source pixel (1, 6).
         const int quarter = y / 8, bx = x + (quarter >= 2 ? 8 : 0), by = y % 8 + (quarter % 2 ? 8 : 0);
         return pixel(s, bx / 2, by / 2);
     }},
};

}  // namespace

TEST(Os7Patterns, TransformsMakeTheirImages) {
    for (const Transform& t : k_transforms) {
        // The table number goes in A's high byte; the test reads table 1 at 0x3800 and table 3 at
        // 0x0000.
        for (const uint8_t table : {uint8_t{1}, uint8_t{3}}) {
            SCOPED_TRACE(testing::Message() << t.name << " table " << int(table));
            Host h;
            ASSERT_TRUE(h.ready);
            h.call(MODE_1);
            tms9928a& v = h.vdp();
            const int base = table == 1 ? 0x3800 : 0x0000;
            // Entries 0x40 to 0x7F are filled with 0xEE so any byte the call leaves alone shows
            // up. The two sources then overwrite entries 0x40 and 0x41.
            std::memset(v.vram + base + 0x40 * 8, 0xEE, 0x40 * 8);
            for (int s = 0; s < 2; ++s) std::memcpy(v.vram + base + (0x40 + s) * 8, k_sources[s].data(), 8);
            std::memset(v.vram + 0x2000, 0x5A, 32);

            // BC is the count (2), DE the first source entry, and HL the first destination. Source
            // s lands at 0x50 + s * made, so ENLARGE fills entries 0x50 to 0x57.
            h.call(t.entry, {.af = static_cast<uint16_t>(table << 8), .bc = 2, .de = 0x40, .hl = 0x50});
            for (int s = 0; s < 2; ++s) {
                const uint8_t* made = v.vram + base + (0x50 + s * t.made) * 8;
                for (int y = 0; y < 8 * t.made; ++y)
                    for (int x = 0; x < 8; ++x)
                        ASSERT_EQ(pixel(made, x, y), t.expect(k_sources[s].data(), x, y)) << "source " << s << " x " << x << " y " << y;
            }
            // This is the entry just past the output (0x52, or 0x58 for ENLARGE); it must still
            // hold the fill.
            EXPECT_EQ(v.vram[base + (0x50 + 2 * t.made) * 8], 0xEE) << "nothing past the last entry";
            EXPECT_EQ(std::vector<uint8_t>(v.vram + base + 0x40 * 8, v.vram + base + 0x42 * 8),
                      std::vector<uint8_t>(v.vram + base + 0x40 * 8, v.vram + base + 0x40 * 8 + 16)) << "sources kept";
            EXPECT_EQ(std::vector<uint8_t>(v.vram + 0x2000, v.vram + 0x2020), std::vector<uint8_t>(32, 0x5A)) << "Graphics I colours kept";
        }
    }
    // The plain facts behind the rules above.
    Host h;
    h.call(MODE_1);
    std::memcpy(h.vdp().vram + 0x40 * 8, k_sources[1].data(), 8);
    h.call(ROTATE_90, {.af = 0x0300, .bc = 1, .de = 0x40, .hl = 0x41});
    // Rotated clockwise, the full top row becomes the right column, so each of the 8 rows is 0x01.
    EXPECT_EQ(std::vector<uint8_t>(h.vdp().vram + 0x41 * 8, h.vdp().vram + 0x42 * 8), std::vector<uint8_t>(8, 0x01));
}

// Graphics II patterns carry their colour entries along.
TEST(Os7Patterns, GraphicsTwoColoursFollowThePatterns) {
    // The eight colour bytes differ from one another, so a row taken from the wrong place shows.
    const uint8_t colours[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF1};
    for (const Transform& t : k_transforms) {
        SCOPED_TRACE(t.name);
        Host h;
        ASSERT_TRUE(h.ready);
        h.call(MODE_1);
        // Register 0 gets 0x02, which turns on Graphics II. There, entry 0x40's pattern is at
        // 0x0200 and its colour row is at 0x2200.
        h.call(WRITE_REGISTER, {.bc = 0x0002});
        tms9928a& v = h.vdp();
        std::memset(v.vram + 0x2000 + 0x40 * 8, 0xEE, 0x40 * 8);
        std::memcpy(v.vram + 0x0200, k_sources[0].data(), 8);
        std::memcpy(v.vram + 0x2200, colours, 8);

        h.call(t.entry, {.af = 0x0300, .bc = 1, .de = 0x40, .hl = 0x50});
        for (int e = 0; e < t.made; ++e) {
            const uint8_t* made = v.vram + 0x2000 + (0x50 + e) * 8;
            for (int row = 0; row < 8; ++row) {
                // Only REFLECT_HORIZONTAL reverses the colour rows; every other transform,
                // including each of ENLARGE's four entries, keeps colour row i with pattern row i.
                const uint8_t want = t.entry == REFLECT_HORIZONTAL ? colours[7 - row] : colours[row];
                EXPECT_EQ(made[row], want) << "entry " << e << " row " << row;
            }
        }
        EXPECT_EQ(v.vram[0x2000 + (0x50 + t.made) * 8], 0xEE);
    }
}

TEST(Os7Patterns, GameOptionScreenListsTheEightGames) {
    Host h;
    ASSERT_TRUE(h.ready);
    h.call(MODE_1);
    h.call(LOAD_ASCII);
    std::memset(h.vdp().vram + 0x1800, 'Q', 768);
    h.call(GAME_OPT);
    const char* lines[8] = {"1  ONE PLAYER   SKILL 1", "2  ONE PLAYER   SKILL 2", "3  ONE PLAYER   SKILL 3",
                            "4  ONE PLAYER   SKILL 4", "5  TWO PLAYERS  SKILL 1", "6  TWO PLAYERS  SKILL 2",
                            "7  TWO PLAYERS  SKILL 3", "8  TWO PLAYERS  SKILL 4"};
    // The rows must rise strictly. A missing line gives -1, which fails the first comparison
    // against -1.
    int previous = -1;
    for (const char* line : lines) {
        const int row = h.row_of(line);
        EXPECT_GT(row, previous) << line;
        previous = row;
    }
    for (int r = 0; r < 24; ++r) EXPECT_EQ(h.name_row(r).find('Q'), std::string::npos) << "row " << r << " cleared";
    EXPECT_EQ(h.vdp().regs[1] & 0x40, 0x40) << "display on";
}

// Graphics objects (ACTIVATE, PUTOBJ) and the deferred writes (INIT_WRITER,
// WRITER) of the built-in system ROM, with object definitions placed in RAM.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "os7_harness.h"

using namespace os7test;

namespace {

constexpr uint16_t ACTIVATE = 0x1FF7, PUTOBJ = 0x1FFA, INIT_WRITER = 0x1FE5, WRITER = 0x1FE8;
constexpr uint16_t DEFER_WRITES = 0x73C6;
constexpr uint16_t k_carry = 0x0001;

// Semi-mobile: graphics 0x7200, definition 0x7210, generators 0x7220,
// frame 0x7240, status 0x7260, saved names 0x7270.
constexpr uint16_t SEMI = 0x7210, SEMI_STATUS = 0x7260, SEMI_SAVE = 0x7270;
// Sprites: graphics 0x7280, two definitions 0x72A0 (sprite 5) and 0x72A8
// (sprite 6), statuses 0x72B0 and 0x72B8. Complex of both: 0x72E0.
constexpr uint16_t SPRITE_A = 0x72A0, SPRITE_B = 0x72A8, STATUS_A = 0x72B0, STATUS_B = 0x72B8;
constexpr uint16_t COMPLEX = 0x72E0, COMPLEX_STATUS = 0x72F0;

void poke_bytes(Console& c, uint16_t at, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) c.poke(static_cast<uint16_t>(at + i), bytes[i]);
}
std::vector<uint8_t> peek_bytes(Console& c, uint16_t at, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = c.peek(static_cast<uint16_t>(at + i));
    return out;
}
void place(Console& c, uint16_t status, int frame, int x, int y) {
    c.poke(status, static_cast<uint8_t>(frame));
    c.poke16(static_cast<uint16_t>(status + 1), static_cast<uint16_t>(x));
    c.poke16(static_cast<uint16_t>(status + 3), static_cast<uint16_t>(y));
}

void load_objects(Console& c) {
    poke_bytes(c, 0x7200, {0x00, 0x80, 2, 0x20, 0x72, 0x40, 0x72});
    poke_bytes(c, SEMI, {0x00, 0x72, 0x60, 0x72, 0x70, 0x72});
    for (int i = 0; i < 16; ++i) c.poke(static_cast<uint16_t>(0x7220 + i), static_cast<uint8_t>(0xA0 + i));
    for (int i = 0; i < 16; ++i) c.poke(static_cast<uint16_t>(0x7230 + i), static_cast<uint8_t>(0x10 + i));
    poke_bytes(c, 0x7240, {2, 2, 0x80, 0x81, 0x81, 0x80});

    poke_bytes(c, 0x7280, {0x03, 8, 0x90, 0x72, 1, 0x98, 0x72});
    for (int i = 0; i < 8; ++i) c.poke(static_cast<uint16_t>(0x7290 + i), static_cast<uint8_t>(0x3C + i));
    poke_bytes(c, 0x7298, {0x0F, 0, 0x06, 1});
    poke_bytes(c, SPRITE_A, {0x80, 0x72, 0xB0, 0x72, 5});
    poke_bytes(c, SPRITE_B, {0x80, 0x72, 0xB8, 0x72, 6});

    poke_bytes(c, 0x72C0, {0x24, 0xD0, 0x72, 0xD4, 0x72});
    poke_bytes(c, 0x72D0, {1, 0});
    poke_bytes(c, 0x72D4, {0, 0, 16, 0xFC});
    poke_bytes(c, COMPLEX, {0xC0, 0x72, 0xF0, 0x72, 0xA0, 0x72, 0xA8, 0x72});
}

struct ObjectHost : Host {
    ObjectHost() {
        call(MODE_1);  // patterns 0x0000, colours 0x2000, names 0x1800, sprites 0x1B00/0x3800
        load_objects(*this);
        std::memset(vdp().vram + 0x1800, 'Q', 768);
    }
    uint8_t name(int row, int col) { return vdp().vram[0x1800 + row * 32 + col]; }
    std::vector<uint8_t> sprite(int n) { return std::vector<uint8_t>(vdp().vram + 0x1B00 + n * 4, vdp().vram + 0x1B04 + n * 4); }
};

}  // namespace

TEST(Os7Objects, ActivateCopiesGeneratorsAndResetsTheStatus) {
    ObjectHost h;
    ASSERT_TRUE(h.ready);
    place(h, SEMI_STATUS, 3, 0, 0);
    h.poke(SEMI_SAVE, 0x12);
    h.call(ACTIVATE, {.af = k_carry, .hl = SEMI});
    for (int i = 0; i < 16; ++i) EXPECT_EQ(h.vdp().vram[0x80 * 8 + i], 0xA0 + i) << i;
    EXPECT_EQ(h.vdp().vram[0x2000 + 0x80 / 8], 0x10) << "the colour entry of the group";
    EXPECT_EQ(h.peek(SEMI_STATUS), 0) << "FRAME";
    EXPECT_EQ(h.peek(SEMI_STATUS + 5), 0x82) << "NEXT_GEN";
    EXPECT_EQ(h.peek(SEMI_SAVE), 0x80) << "nothing saved";

    std::memset(h.vdp().vram + 0x3800, 0, 64);
    std::memset(h.vdp().vram + 0x0400, 0, 16);
    h.call(ACTIVATE, {.af = 0, .hl = SPRITE_A});
    EXPECT_EQ(h.vdp().vram[0x3800 + 8 * 8], 0) << "no copy without carry";
    h.call(ACTIVATE, {.af = k_carry, .hl = COMPLEX});
    for (int i = 0; i < 8; ++i) EXPECT_EQ(h.vdp().vram[0x3800 + 8 * 8 + i], 0x3C + i) << "component's patterns";
}

// A semi-mobile object draws its frame's names at its cell, saves what was
// there, and puts it back when it moves; off-screen cells are clipped.
TEST(Os7Objects, SemiMobileSavesAndRestoresTheBackground) {
    ObjectHost h;
    ASSERT_TRUE(h.ready);
    h.call(ACTIVATE, {.af = k_carry, .hl = SEMI});
    place(h, SEMI_STATUS, 0, 16, 8);  // column 2, row 1
    h.vdp().vram[0x1800 + 1 * 32 + 2] = 'a';
    h.vdp().vram[0x1800 + 2 * 32 + 3] = 'b';
    h.call(PUTOBJ, {.ix = SEMI});
    EXPECT_EQ(h.name(1, 2), 0x80);
    EXPECT_EQ(h.name(1, 3), 0x81);
    EXPECT_EQ(h.name(2, 2), 0x81);
    EXPECT_EQ(h.name(2, 3), 0x80);
    EXPECT_EQ(peek_bytes(h, SEMI_SAVE, 8), (std::vector<uint8_t>{2, 1, 2, 2, 'a', 'Q', 'Q', 'b'}));

    place(h, SEMI_STATUS, 0, -8, -7);  // column -1, row -1: one cell shows
    h.call(PUTOBJ, {.ix = SEMI});
    EXPECT_EQ(h.name(1, 2), 'a');
    EXPECT_EQ(h.name(2, 3), 'b');
    EXPECT_EQ(h.name(1, 3), 'Q');
    EXPECT_EQ(h.name(0, 0), 0x80);
    int drawn = 0;
    for (int i = 0; i < 768; ++i) drawn += h.vdp().vram[0x1800 + i] >= 0x80;
    EXPECT_EQ(drawn, 1);
}

TEST(Os7Objects, SemiMobileWithItsSaveAreaInVram) {
    ObjectHost h;
    ASSERT_TRUE(h.ready);
    poke_bytes(h, SEMI + 4, {0x00, 0x3C});  // OLD_SCREEN at VRAM 0x3C00
    h.call(ACTIVATE, {.af = k_carry, .hl = SEMI});
    EXPECT_EQ(h.vdp().vram[0x3C00], 0x80);
    place(h, SEMI_STATUS, 0, 0, 0);
    h.vdp().vram[0x1800] = 'z';
    h.call(PUTOBJ, {.ix = SEMI});
    EXPECT_EQ(std::vector<uint8_t>(h.vdp().vram + 0x3C00, h.vdp().vram + 0x3C08),
              (std::vector<uint8_t>{0, 0, 2, 2, 'z', 'Q', 'Q', 'Q'}));
    place(h, SEMI_STATUS, 0, 80, 80);
    h.call(PUTOBJ, {.ix = SEMI});
    EXPECT_EQ(h.name(0, 0), 'z');
    EXPECT_EQ(h.name(10, 10), 0x80);
}

// A sprite object becomes its attribute entry: Y - 1, X (the early-clock bit
// for X -32..-1), FIRST_GEN_NAME + shape, colour; further off it is hidden.
TEST(Os7Objects, SpriteWritesItsAttributeEntry) {
    ObjectHost h;
    ASSERT_TRUE(h.ready);
    struct Case {
        int frame, x, y;
        std::vector<uint8_t> entry;
    };
    const Case cases[] = {
        {0, 100, 50, {49, 100, 8, 0x0F}},
        {1, 0, 0, {0xFF, 0, 9, 0x06}},
        {0, -10, 191, {190, 22, 8, 0x8F}},
        {0, 10, -20, {0xEB, 10, 8, 0x0F}},
        {0, 300, 10, {0xC0}},
        {0, 10, 192, {0xC0}},
        {0, -40, 10, {0xC0}},
    };
    for (const Case& k : cases) {
        place(h, STATUS_A, k.frame, k.x, k.y);
        h.call(PUTOBJ, {.ix = SPRITE_A});
        const std::vector<uint8_t> got = h.sprite(5);
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + k.entry.size()), k.entry) << k.x << "," << k.y;
    }
    // With MUX_SPRITES the entry goes to the cartridge's RAM table (0x7100).
    h.poke(0x73C7, 1);
    place(h, STATUS_A, 0, 40, 30);
    h.call(PUTOBJ, {.ix = SPRITE_A});
    EXPECT_EQ(peek_bytes(h, 0x7100 + 5 * 4, 4), (std::vector<uint8_t>{29, 40, 8, 0x0F}));
}

TEST(Os7Objects, ComplexPlacesEachComponentAtItsOffset) {
    ObjectHost h;
    ASSERT_TRUE(h.ready);
    place(h, COMPLEX_STATUS, 0, 50, 60);
    h.call(PUTOBJ, {.ix = COMPLEX});
    EXPECT_EQ(h.sprite(5), (std::vector<uint8_t>{59, 50, 9, 0x06})) << "component 1: frame 1, no offset";
    EXPECT_EQ(h.sprite(6), (std::vector<uint8_t>{55, 66, 8, 0x0F})) << "component 2: frame 0, +16, -4";
    EXPECT_EQ(h.peek16(STATUS_B + 1), 66);
    EXPECT_EQ(h.peek16(STATUS_B + 3), 56);
}

// With DEFER_WRITES set PUTOBJ only queues; WRITER draws the queue in order.
// A call that finds the queue full is dropped.
TEST(Os7Objects, DeferredWritesWaitForWriter) {
    ObjectHost h;
    ASSERT_TRUE(h.ready);
    h.call(INIT_WRITER, {.af = 0x0200, .hl = 0x7300});
    h.poke(DEFER_WRITES, 1);
    place(h, STATUS_A, 0, 10, 11);
    h.call(PUTOBJ, {.ix = SPRITE_A});
    place(h, STATUS_B, 0, 20, 21);
    h.call(PUTOBJ, {.ix = SPRITE_B});
    std::vector<uint8_t> before = h.sprite(5);
    const uint16_t third = 0x7390;  // a third object would not fit
    h.call(PUTOBJ, {.ix = third});
    EXPECT_EQ(h.sprite(5), before) << "queued, not drawn";
    EXPECT_EQ(h.peek(0x73CC) - h.peek(0x73CB), 2) << "two entries";

    h.call(WRITER);
    EXPECT_EQ(h.sprite(5), (std::vector<uint8_t>{10, 10, 8, 0x0F}));
    EXPECT_EQ(h.sprite(6), (std::vector<uint8_t>{20, 20, 8, 0x0F}));
    EXPECT_EQ(h.peek(0x73CB), h.peek(0x73CC)) << "empty";

    // The queue wraps round: many more entries than it holds, one at a time.
    for (int i = 0; i < 5; ++i) {
        place(h, STATUS_A, 0, 30 + i, 40);
        h.call(PUTOBJ, {.ix = SPRITE_A});
        h.call(WRITER);
        EXPECT_EQ(h.sprite(5)[1], 30 + i);
    }
}

// A mobile object: its 16x16 image (generators 0-3) over the background at
// a pixel position, in nine fresh patterns from FIRST_GEN_NAME (0x40), the
// other nine of its eighteen next time; the background comes back when it
// moves.
TEST(Os7Objects, MobileMergesItsImageAtAnyPixel) {
    ObjectHost h;
    ASSERT_TRUE(h.ready);
    // Graphics: kind 1, NUMGEN 4, NEW_GEN 0x7360, GENERATORS 0x7320, frame 0x7340.
    poke_bytes(h, 0x7300, {0x01, 4, 0x60, 0x73, 0x20, 0x73, 0x40, 0x73});
    poke_bytes(h, 0x7310, {0x00, 0x73, 0x50, 0x73, 0x58, 0x72, 0x40});  // definition: status 0x7350, old 0x7258
    for (int g = 0; g < 4; ++g)
        for (int r = 0; r < 8; ++r) h.poke(static_cast<uint16_t>(0x7320 + g * 8 + r), g == 0 ? 0xFF : 0x00);
    poke_bytes(h, 0x7340, {0, 1, 2, 3, 0xA0});  // upper left solid, colour 10
    // The background: name 'Q' everywhere; its pattern a single dot row.
    std::memset(h.vdp().vram + 'Q' * 8, 0, 8);
    h.vdp().vram['Q' * 8 + 7] = 0x01;
    h.call(ACTIVATE, {.af = 0, .hl = 0x7310});
    EXPECT_EQ(h.peek(0x7258), 0x80);
    place(h, 0x7350, 0, 8 + 3, 16 + 2);  // cell column 1, row 2; 3 and 2 pixels in
    h.call(PUTOBJ, {.bc = 0, .ix = 0x7310});
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(h.name(2 + r, 1 + c), 0x40 + r * 3 + c) << r << "," << c;
    // The upper-left 8x8 block lands 3 right and 2 down: cell (0,0) rows
    // 2-7 = 0x1F (and the background dot in row 7), cell (0,1) rows 2-7 =
    // 0xE0, cell (1,0) rows 0-1 = 0x1F.
    const uint8_t* p = h.vdp().vram + 0x40 * 8;
    EXPECT_EQ(p[0], 0x00);
    EXPECT_EQ(p[2], 0x1F);
    EXPECT_EQ(p[7], 0x1F | 0x01);
    EXPECT_EQ(p[8 + 2], 0xE0);
    EXPECT_EQ(p[8 + 7], 0xE0 | 0x01);
    EXPECT_EQ(p[3 * 8 + 0], 0x1F);
    EXPECT_EQ(p[3 * 8 + 2], 0x00);
    EXPECT_EQ(p[8 * 8 + 7], 0x01) << "a cell without the image keeps the background";
    EXPECT_EQ(peek_bytes(h, 0x7258, 4), (std::vector<uint8_t>{1, 2, 'Q', 'Q'}));

    // Next time the other nine patterns (0x49-0x51) and the old place back.
    place(h, 0x7350, h.peek(0x7350), 100, 100);
    h.call(PUTOBJ, {.bc = 0, .ix = 0x7310});
    EXPECT_EQ(h.name(2, 1), 'Q');
    EXPECT_EQ(h.name(12, 12), 0x49);
    // Without a background (B not 0) the cells hold the image only.
    place(h, 0x7350, h.peek(0x7350), 8, 8);
    h.call(PUTOBJ, {.bc = 0x0100, .ix = 0x7310});
    EXPECT_EQ(h.vdp().vram[0x40 * 8 + 8 * 8 + 7], 0x00);
    EXPECT_EQ(h.vdp().vram[0x40 * 8], 0xFF);
}

// In Graphics II the image's rows take its colour as foreground over the
// background's colours, in every screen third.
TEST(Os7Objects, MobileColoursItsRowsInGraphicsTwo) {
    ObjectHost h;
    ASSERT_TRUE(h.ready);
    h.call(0x1FD9, {.bc = 0x0002});  // R0: Graphics II
    h.call(0x1FB8, {.af = 0x0300, .hl = 0x0000});
    h.call(0x1FB8, {.af = 0x0400, .hl = 0x2000});
    poke_bytes(h, 0x7300, {0x01, 4, 0x60, 0x73, 0x20, 0x73, 0x40, 0x73});
    poke_bytes(h, 0x7310, {0x00, 0x73, 0x50, 0x73, 0x00, 0x80, 0x10});  // no save area, first name 0x10
    for (int g = 0; g < 4; ++g)
        for (int r = 0; r < 8; ++r) h.poke(static_cast<uint16_t>(0x7320 + g * 8 + r), g == 3 ? 0x80 : 0x00);
    poke_bytes(h, 0x7340, {0, 1, 2, 3, 0x60});  // lower right: one pixel a row, colour 6
    for (int t = 0; t < 3; ++t) std::memset(h.vdp().vram + 0x2000 + t * 0x800 + 'Q' * 8, 0x14, 8);
    h.call(ACTIVATE, {.af = 0, .hl = 0x7310});
    place(h, 0x7350, 0, 0, 0);  // at 0,0: the lower right block is cell (1,1)
    h.call(PUTOBJ, {.bc = 0, .ix = 0x7310});
    for (int t = 0; t < 3; ++t) {
        const uint8_t* colour = h.vdp().vram + 0x2000 + t * 0x800 + (0x10 + 4) * 8;
        const uint8_t* pattern = h.vdp().vram + t * 0x800 + (0x10 + 4) * 8;
        EXPECT_EQ(pattern[0], 0x80) << "third " << t;
        EXPECT_EQ(colour[0], 0x64) << "image colour over the background's " << t;
        EXPECT_EQ(h.vdp().vram[0x2000 + t * 0x800 + 0x10 * 8], 0x14) << "a cell without the image " << t;
    }
}

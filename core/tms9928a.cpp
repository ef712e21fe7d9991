// TMS9928A video display processor: ports, interrupt output, line drawing.
#include "core/tms9928a.h"

#include <cstddef>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "core/tms_tiles.h"

static_assert(std::is_trivially_copyable_v<tms9928a> && std::is_standard_layout_v<tms9928a>);
static_assert(offsetof(tms9928a, vram) == 0);
static_assert(offsetof(tms9928a, regs) == TMS_VRAM_SIZE);
static_assert(offsetof(tms9928a, status) == TMS_VRAM_SIZE + 8);
static_assert(sizeof(tms9928a) >= TMS_VRAM_SIZE + 3, "tile drawing may read 3 bytes past the video RAM");

namespace {

constexpr unsigned k_addr_mask = 0x3FFF;

// Register bits.
constexpr uint8_t R0_M3 = 0x02;
constexpr uint8_t R1_BL = 0x40;
constexpr uint8_t R1_IE = 0x20;
constexpr uint8_t R1_M1 = 0x10;
constexpr uint8_t R1_M2 = 0x08;
constexpr uint8_t R1_SIZE = 0x02;
constexpr uint8_t R1_MAG = 0x01;

// The bits of each register that change what is drawn. R1's interrupt enable
// does not: a program that lets the frame interrupt through only while it
// waits keeps its still screen.
constexpr uint8_t k_drawn_bits[8] = {0xFF, static_cast<uint8_t>(~R1_IE), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

constexpr uint8_t k_sprite_end = 0xD0;  // Y = 208 ends the attribute list

inline uint64_t pattern_pixels(unsigned pattern, uint8_t fg, uint8_t bg)
{
    const uint64_t m = tms_pattern_masks[pattern & 0xFF];
    const uint64_t f = fg * 0x0101010101010101ull;
    const uint64_t b = bg * 0x0101010101010101ull;
    return (f & m) | (b & ~m);
}

// Colour nibble 0 is transparent: the backdrop shows through.
inline uint8_t opaque(unsigned colour, uint8_t bd)
{
    return colour ? static_cast<uint8_t>(colour) : bd;
}

inline unsigned name_row(const tms9928a* vdp, int y, unsigned per_row)
{
    return ((vdp->regs[2] & 0x0Fu) << 10) + static_cast<unsigned>(y >> 3) * per_row;
}

// Text mode: 40 columns of 6 pixels at x = 8 ... 247, backdrop elsewhere.
void render_text(tms9928a* vdp, int y, uint8_t bd)
{
    const uint8_t* vram = vdp->vram;
    uint8_t* out = vdp->line;
    const uint8_t fg = opaque(vdp->regs[7] >> 4, bd);
    const unsigned names = name_row(vdp, y, 40);
    const unsigned patterns = ((vdp->regs[4] << 11) & k_addr_mask) | (y & 7);

    std::memset(out, bd, 8);
    std::memset(out + 248, bd, 8);
    for (unsigned c = 0; c < 40; ++c) {
        const unsigned name = vram[(names + c) & k_addr_mask];
        const uint64_t px = pattern_pixels(vram[patterns | ((name << 3) & 0x7FF)], fg, bd);
        std::memcpy(out + 8 + c * 6, &px, 6);  // bits 7-2
    }
}

// Multicolour: each name gives a 4x4 block pair; left half the high nibble.
void render_multicolour(tms9928a* vdp, int y, uint8_t bd)
{
    const uint8_t* vram = vdp->vram;
    uint8_t* out = vdp->line;
    const unsigned names = name_row(vdp, y, 32);
    const unsigned patterns = ((vdp->regs[4] << 11) & k_addr_mask) | ((y >> 2) & 7);

    for (unsigned c = 0; c < 32; ++c) {
        const unsigned name = vram[(names + c) & k_addr_mask];
        const uint8_t b = vram[patterns | (name << 3)];
        std::memset(out + c * 8, opaque(b >> 4, bd), 4);
        std::memset(out + c * 8 + 4, opaque(b & 0x0F, bd), 4);
    }
}

// Graphics II: the screen's three thirds address their own patterns and colours,
// limited by the masks in R4 bits 0-1 and R3 bits 0-6.
void render_graphics2(tms9928a* vdp, int y, uint8_t bd)
{
    const unsigned r3 = vdp->regs[3];
    const unsigned r4 = vdp->regs[4];
    tms_tile_line t;
    t.vram = vdp->vram;
    t.names = vdp->vram + name_row(vdp, y, 32);  // the row ends below 0x4000
    t.name_offset = static_cast<unsigned>(y >> 6) << 8;
    t.pattern_base = ((r4 & 0x04) << 11) | (y & 7);
    t.pattern_mask = ((r4 & 3) << 8) | 0xFF;
    t.colour_base = ((r3 & 0x80) << 6) | (y & 7);
    t.colour_mask = ((r3 & 0x7F) << 3) | 7;
    t.colour_shift = 0;
    t.backdrop = bd;
    tms_draw_tiles(t, vdp->line);
}

// Graphics I: one colour byte per group of eight names.
void render_graphics1(tms9928a* vdp, int y, uint8_t bd)
{
    tms_tile_line t;
    t.vram = vdp->vram;
    t.names = vdp->vram + name_row(vdp, y, 32);  // the row ends below 0x4000
    t.name_offset = 0;
    t.pattern_base = ((vdp->regs[4] << 11) & k_addr_mask) | (y & 7);
    t.pattern_mask = 0xFF;
    t.colour_base = vdp->regs[3] << 6;  // 32 colour bytes, the last at 0x3FDF at most
    t.colour_mask = 0xF8;               // with the shift: name >> 3
    t.colour_shift = 6;
    t.backdrop = bd;
    tms_draw_tiles(t, vdp->line);
}

// The sprites each line shows, found for all lines at once: walking the
// attribute table in order until Y = 208, each sprite is entered on the
// lines it covers that hold fewer than five yet. Four are drawn; a fifth is
// the one that sets 5S.
void find_sprite_lines(tms9928a* vdp)
{
    tms9928a::caches& c = vdp->cache;
    std::memset(c.sprite_count, 0, sizeof c.sprite_count);
    const uint8_t* vram = vdp->vram;
    const unsigned attributes = (vdp->regs[5] << 7) & 0x3F80;
    const uint8_t r1 = vdp->regs[1];
    const int height = ((r1 & R1_SIZE) ? 16 : 8) << (r1 & R1_MAG);
    for (unsigned k = 0; k < 32; ++k) {
        int sy = vram[attributes + k * 4];
        if (sy == k_sprite_end) break;
        if (sy >= 225) sy -= 256;
        // Rows 0 ... height - 1 fall on lines sy + 1 ... sy + height.
        const int first = sy + 1 < 0 ? 0 : sy + 1;
        const int end = sy + height + 1 < TMS_ACTIVE_LINES ? sy + height + 1 : TMS_ACTIVE_LINES;
        for (int y = first; y < end; ++y) {
            uint8_t& n = c.sprite_count[y];
            if (n < 5) c.sprite_index[y][n++] = static_cast<uint8_t>(k);
        }
    }
    c.sprites_valid = 1;
}

// Pattern bits with the leftmost pixel in bit 0, and doubled for magnified
// sprites, so that a sprite row is one mask over the line.
constexpr std::array<uint8_t, 256> make_reversed()
{
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
        for (unsigned b = 0; b < 8; ++b)
            if (v & (0x80u >> b)) t[v] = static_cast<uint8_t>(t[v] | (1u << b));
    return t;
}
constexpr std::array<uint16_t, 256> make_doubled()
{
    std::array<uint16_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
        for (unsigned b = 0; b < 8; ++b)
            if (v & (1u << b)) t[v] = static_cast<uint16_t>(t[v] | (3u << (2 * b)));
    return t;
}
// k_byte_masks[b]: eight bytes in memory order, byte i = 0xFF when bit i of
// b is set (bit 0 the leftmost pixel).
constexpr std::array<uint64_t, 256> make_byte_masks()
{
    std::array<uint64_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 8; ++i)
            if (b & (1u << i)) {
                const unsigned byte = std::endian::native == std::endian::little ? i : 7 - i;
                t[b] |= uint64_t{0xFF} << (8 * byte);
            }
    return t;
}
constexpr std::array<uint8_t, 256> k_reversed = make_reversed();
constexpr std::array<uint16_t, 256> k_doubled = make_doubled();
constexpr std::array<uint64_t, 256> k_byte_masks = make_byte_masks();

// Writes `colour` at the pixels x + i of the set bits i of `bits`, eight
// pixels at a time, none past the end of the line.
inline void paint(uint8_t* out, int x, uint32_t bits, uint8_t colour)
{
    const uint64_t colours = colour * 0x0101010101010101ull;
    for (; bits != 0; bits >>= 8, x += 8) {
        const unsigned b = bits & 0xFF;
        if (b == 0) continue;
        if (x + 8 <= TMS_LINE_WIDTH) {
            uint64_t px;
            std::memcpy(&px, out + x, 8);
            const uint64_t m = k_byte_masks[b];
            px = (px & ~m) | (colours & m);
            std::memcpy(out + x, &px, 8);
        } else {
            for (int i = 0; i < 8 && x + i < TMS_LINE_WIDTH; ++i)
                if (b & (1u << i)) out[x + i] = colour;
        }
    }
}

// Sprite pass over an already drawn background line: at most four sprites per
// line, the fifth sets 5S (once, until the status is read), overlapping set
// pattern bits set C. Earlier sprites win; a set bit takes its place even when
// the sprite's colour is 0 (transparent). Each sprite row is a bit mask over
// the line's 256 pixels, and the places taken are one more. Returns what the
// line did to the status: bit 5 a collision, bit 6 a fifth sprite with its
// number in bits 0-4.
uint8_t render_sprites(tms9928a* vdp, int y)
{
    if (!vdp->cache.sprites_valid) find_sprite_lines(vdp);
    const int count = vdp->cache.sprite_count[y];
    if (count == 0) return 0;
    const uint8_t* index = vdp->cache.sprite_index[y];

    const uint8_t* vram = vdp->vram;
    const unsigned attributes = (vdp->regs[5] << 7) & 0x3F80;
    uint8_t* out = vdp->line;
    const uint8_t r1 = vdp->regs[1];
    const unsigned patterns = (vdp->regs[6] << 11) & 0x3800;
    const bool large = (r1 & R1_SIZE) != 0;
    const int mag = r1 & R1_MAG;

    uint64_t taken[5] = {};  // one word past the line, for masks that run off its right end
    uint8_t effects = 0;
    for (int i = 0; i < count && i < 4; ++i) {
        const uint8_t* a = vram + attributes + index[i] * 4u;  // stays inside 0x3F80 ... 0x3FFF
        int sy = a[0];
        if (sy >= 225) sy -= 256;
        const unsigned r = static_cast<unsigned>((y - sy - 1) >> mag);

        // The row, leftmost pixel in bit 0.
        uint32_t row;
        if (large) {
            const unsigned at = patterns + (a[2] & 0xFCu) * 8 + r;
            row = k_reversed[vram[at & k_addr_mask]] | k_reversed[vram[(at + 16) & k_addr_mask]] << 8;
        } else {
            row = k_reversed[vram[(patterns + a[2] * 8u + r) & k_addr_mask]];
        }
        if (mag) row = k_doubled[row & 0xFF] | static_cast<uint32_t>(k_doubled[row >> 8]) << 16;

        int x = a[1] - ((a[3] & 0x80) ? 32 : 0);
        if (x < 0) {
            row = x > -32 ? row >> -x : 0;  // the early clock puts x at -32 at least
            x = 0;
        }
        if (row == 0) continue;
        const int word = x >> 6, shift = x & 63;
        // The places already taken under the sprite, in the sprite's own bits.
        const uint32_t under = static_cast<uint32_t>(
            (taken[word] >> shift) | (shift ? taken[word + 1] << (64 - shift) : 0));
        if (row & under) effects |= TMS_STATUS_C;
        taken[word] |= static_cast<uint64_t>(row) << shift;
        if (shift) taken[word + 1] |= static_cast<uint64_t>(row) >> (64 - shift);
        const uint8_t colour = a[3] & 0x0F;
        if (colour) paint(out, x, row & ~under, colour);
    }
    if (count == 5) effects |= static_cast<uint8_t>(TMS_STATUS_5S | index[4]);
    return effects;
}

// Applies a line's sprite effects to the status register.
void apply_effects(tms9928a* vdp, uint8_t effects)
{
    if (effects & TMS_STATUS_C) vdp->status |= TMS_STATUS_C;
    if ((effects & TMS_STATUS_5S) && !(vdp->status & TMS_STATUS_5S))
        vdp->status = static_cast<uint8_t>((vdp->status & 0xA0) | TMS_STATUS_5S | (effects & 0x1F));
}

enum screen_mode { MODE_BLANK, MODE_TEXT, MODE_MULTICOLOUR, MODE_GRAPHICS2, MODE_GRAPHICS1 };

// Modes are tested in this order: display disabled, M1, M2, M3.
screen_mode mode_of(const tms9928a* vdp)
{
    const uint8_t r1 = vdp->regs[1];
    if (!(r1 & R1_BL)) return MODE_BLANK;
    if (r1 & R1_M1) return MODE_TEXT;
    if (r1 & R1_M2) return MODE_MULTICOLOUR;
    if (vdp->regs[0] & R0_M3) return MODE_GRAPHICS2;
    return MODE_GRAPHICS1;
}

// Whether the sprite attribute table is only that: sprites are shown (not
// blank, not text) and its 128 bytes overlap none of the name, pattern,
// colour and sprite pattern tables of the mode. Only then can a write into
// it change nothing but the lines its sprites are on.
bool sat_is_private(const tms9928a* vdp)
{
    const screen_mode mode = mode_of(vdp);
    if (mode == MODE_BLANK || mode == MODE_TEXT) return false;
    const unsigned sat = (vdp->regs[5] << 7) & 0x3F80;
    auto clear_of = [sat](unsigned start, unsigned size) { return sat + 128 <= start || sat >= start + size; };
    const unsigned names = (vdp->regs[2] & 0x0Fu) << 10;
    if (!clear_of(names, 768)) return false;
    if (!clear_of((vdp->regs[6] << 11) & 0x3800, 2048)) return false;
    if (mode == MODE_GRAPHICS2) {
        // The masks of R4 and R3 limit how far into its 8 KiB half each table
        // is read: entries up to min(mask, 767) of 8 bytes.
        const unsigned pattern_mask = ((vdp->regs[4] & 3u) << 8) | 0xFF;
        const unsigned colour_mask = ((vdp->regs[3] & 0x7Fu) << 3) | 7;
        auto extent = [](unsigned mask) { return ((mask < 767 ? mask : 767) + 1) * 8; };
        return clear_of((vdp->regs[4] & 0x04u) << 11, extent(pattern_mask)) &&
               clear_of((vdp->regs[3] & 0x80u) << 6, extent(colour_mask));
    }
    if (!clear_of((vdp->regs[4] << 11) & k_addr_mask, 2048)) return false;
    return mode == MODE_MULTICOLOUR || clear_of(vdp->regs[3] << 6, 32);
}

}  // namespace

void tms_reset(tms9928a* vdp)
{
    std::memset(vdp, 0, sizeof *vdp);
}

uint8_t tms_read_data(tms9928a* vdp)
{
    const uint8_t v = vdp->read_buffer;
    vdp->read_buffer = vdp->vram[vdp->addr & k_addr_mask];
    vdp->addr = (vdp->addr + 1) & k_addr_mask;
    vdp->latch_full = 0;
    return v;
}

void tms_write_ctrl(tms9928a* vdp, uint8_t v)
{
    if (!vdp->latch_full) {
        vdp->latch_byte = v;
        vdp->latch_full = 1;
        vdp->addr = static_cast<uint16_t>((vdp->addr & 0x3F00) | v);
        return;
    }
    vdp->latch_full = 0;
    if (v < 0x40) {
        const unsigned a = (v << 8) | vdp->latch_byte;
        vdp->read_buffer = vdp->vram[a];
        vdp->addr = (a + 1) & k_addr_mask;
    } else if (v < 0x80) {
        vdp->addr = static_cast<uint16_t>(((v << 8) & k_addr_mask) | vdp->latch_byte);
    } else if (vdp->regs[v & 7] != vdp->latch_byte) {
        const uint8_t changed = vdp->regs[v & 7] ^ vdp->latch_byte;
        vdp->regs[v & 7] = vdp->latch_byte;
        if (!(changed & k_drawn_bits[v & 7])) return;
        ++vdp->cache.change_serial;
        if ((v & 7) == 1 || (v & 7) == 5) vdp->cache.sprites_valid = 0;  // sprite size, attribute table
        vdp->cache.sat_private = sat_is_private(vdp) ? 1 : 0;
    }
}

uint8_t tms_read_status(tms9928a* vdp)
{
    const uint8_t v = vdp->status;
    vdp->status &= 0x1F;
    vdp->latch_full = 0;
    return v;
}

int tms_int_pin(tms9928a* vdp)
{
    if ((vdp->status & TMS_STATUS_F) && (vdp->regs[1] & R1_IE)) {
        const int rose = !vdp->int_out;
        vdp->int_out = 1;
        return rose;
    }
    vdp->int_out = 0;
    return 0;
}

int tms_vblank(tms9928a* vdp)
{
    vdp->status |= TMS_STATUS_F;
    if (!(vdp->regs[1] & R1_IE)) return 0;
    const int rose = !vdp->int_out;
    vdp->int_out = 1;
    return rose;
}

uint8_t tms_backdrop(const tms9928a* vdp)
{
    return opaque(vdp->regs[7] & 0x0F, 1);
}

namespace {

bool same_key(const uint8_t* a, const uint8_t* b)
{
    uint64_t x[3], y[3];
    static_assert(sizeof x == TMS_LINE_SPRITE_KEY);
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, b, sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2])) == 0;
}

// The line's sprites as drawing sees them: how many are listed, the four
// attribute bytes of each drawn one and the number of a fifth.
void sprite_key(tms9928a* vdp, int y, uint8_t* key)
{
    if (!vdp->cache.sprites_valid) find_sprite_lines(vdp);
    const int count = vdp->cache.sprite_count[y];
    key[0] = static_cast<uint8_t>(count);
    if (count == 0) return;
    const uint8_t* index = vdp->cache.sprite_index[y];
    const uint8_t* attributes = vdp->vram + ((vdp->regs[5] << 7) & 0x3F80);
    for (int i = 0; i < count && i < 4; ++i) std::memcpy(key + 1 + 4 * i, attributes + index[i] * 4u, 4);
    if (count == 5) key[17] = index[4];
}

// Draws the line and notes its sprite effects (which it applies).
void draw_line(tms9928a* vdp, int y)
{
    const uint8_t bd = tms_backdrop(vdp);
    uint8_t effects = 0;
    switch (mode_of(vdp)) {
    case MODE_BLANK:
        std::memset(vdp->line, bd, TMS_LINE_WIDTH);
        break;
    case MODE_TEXT:
        render_text(vdp, y, bd);
        break;
    case MODE_MULTICOLOUR:
        render_multicolour(vdp, y, bd);
        effects = render_sprites(vdp, y);
        break;
    case MODE_GRAPHICS2:
        render_graphics2(vdp, y, bd);
        effects = render_sprites(vdp, y);
        break;
    case MODE_GRAPHICS1:
        render_graphics1(vdp, y, bd);
        effects = render_sprites(vdp, y);
        break;
    }
    vdp->cache.line_effects[y] = effects;
    apply_effects(vdp, effects);
}

}  // namespace

void tms_render_line(tms9928a* vdp, int y)
{
    if (y < 0 || y >= TMS_ACTIVE_LINES) return;
    draw_line(vdp, y);
}

int tms_render_line_if_changed(tms9928a* vdp, int y)
{
    if (y < 0 || y >= TMS_ACTIVE_LINES) return 0;
    tms9928a::caches& c = vdp->cache;
    if (c.change_serial == 0) c.change_serial = 1;  // 0 marks a line never drawn
    uint8_t key[TMS_LINE_SPRITE_KEY] = {};
    const screen_mode mode = mode_of(vdp);
    if (mode != MODE_BLANK && mode != MODE_TEXT) sprite_key(vdp, y, key);
    if (c.line_serial[y] == c.change_serial && same_key(key, c.line_sprites[y])) {
        apply_effects(vdp, c.line_effects[y]);
        return 0;
    }
    draw_line(vdp, y);
    c.line_serial[y] = c.change_serial;
    std::memcpy(c.line_sprites[y], key, sizeof key);
    return 1;
}

void tms_invalidate_caches(tms9928a* vdp)
{
    vdp->cache.sprites_valid = 0;
    vdp->cache.sat_private = sat_is_private(vdp) ? 1 : 0;
    std::memset(vdp->cache.line_serial, 0, sizeof vdp->cache.line_serial);
}

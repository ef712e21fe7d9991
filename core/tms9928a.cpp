// TMS9928A video display processor: ports, interrupt output, line drawing.
#include "core/tms9928a.h"

#include <cstddef>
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

// Sprite pass over an already drawn background line: at most four sprites per
// line, the fifth sets 5S (once, until the status is read), overlapping set
// pattern bits set C. Earlier sprites win; a set bit takes its place even when
// the sprite's colour is 0 (transparent).
void render_sprites(tms9928a* vdp, int y)
{
    const uint8_t* vram = vdp->vram;
    const unsigned attributes = (vdp->regs[5] << 7) & 0x3F80;
    if (vram[attributes] == k_sprite_end) return;  // an empty list, the common case with no sprites

    uint8_t* out = vdp->line;
    const uint8_t r1 = vdp->regs[1];
    const unsigned patterns = (vdp->regs[6] << 11) & 0x3800;
    const bool large = (r1 & R1_SIZE) != 0;
    const int mag = r1 & R1_MAG;
    const int height = (large ? 16 : 8) << mag;
    const int step = 1 << mag;

    uint8_t taken[TMS_LINE_WIDTH];  // cleared on the first visible sprite
    int drawn = 0;

    for (unsigned k = 0; k < 32; ++k) {
        const uint8_t* a = vram + attributes + k * 4;  // stays inside 0x3F80 ... 0x3FFF
        int sy = a[0];
        if (sy == k_sprite_end) break;
        if (sy >= 225) sy -= 256;
        const int row = y - sy - 1;
        if (row < 0 || row >= height) continue;

        if (drawn == 4) {
            if (!(vdp->status & TMS_STATUS_5S))
                vdp->status = static_cast<uint8_t>((vdp->status & 0xA0) | TMS_STATUS_5S | k);
            break;
        }
        if (drawn++ == 0) std::memset(taken, 0, sizeof taken);

        // Pattern row as 16 bits, leftmost pixel in bit 15.
        const unsigned r = static_cast<unsigned>(row >> mag);
        unsigned bits;
        if (large) {
            const unsigned at = patterns + (a[2] & 0xFCu) * 8 + r;
            bits = (vram[at & k_addr_mask] << 8) | vram[(at + 16) & k_addr_mask];
        } else {
            bits = vram[(patterns + a[2] * 8u + r) & k_addr_mask] << 8;
        }

        const uint8_t colour = a[3] & 0x0F;
        int x = a[1] - ((a[3] & 0x80) ? 32 : 0);
        for (; bits; bits = (bits << 1) & 0xFFFF, x += step) {
            if (!(bits & 0x8000)) continue;
            for (int px = x; px < x + step; ++px) {
                if (static_cast<unsigned>(px) >= TMS_LINE_WIDTH) continue;
                if (taken[px]) {
                    vdp->status |= TMS_STATUS_C;
                } else {
                    taken[px] = 1;
                    if (colour) out[px] = colour;
                }
            }
        }
    }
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

}  // namespace

void tms_reset(tms9928a* vdp)
{
    std::memset(vdp, 0, sizeof *vdp);
}

void tms_write_data(tms9928a* vdp, uint8_t v)
{
    vdp->vram[vdp->addr & k_addr_mask] = v;
    vdp->read_buffer = v;
    vdp->addr = (vdp->addr + 1) & k_addr_mask;
    vdp->latch_full = 0;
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
    } else {
        vdp->regs[v & 7] = vdp->latch_byte;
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

void tms_render_line(tms9928a* vdp, int y)
{
    if (y < 0 || y >= TMS_ACTIVE_LINES) return;
    const uint8_t bd = tms_backdrop(vdp);
    switch (mode_of(vdp)) {
    case MODE_BLANK:
        std::memset(vdp->line, bd, TMS_LINE_WIDTH);
        return;
    case MODE_TEXT:
        render_text(vdp, y, bd);
        return;
    case MODE_MULTICOLOUR:
        render_multicolour(vdp, y, bd);
        break;
    case MODE_GRAPHICS2:
        render_graphics2(vdp, y, bd);
        break;
    case MODE_GRAPHICS1:
        render_graphics1(vdp, y, bd);
        break;
    }
    render_sprites(vdp, y);
}

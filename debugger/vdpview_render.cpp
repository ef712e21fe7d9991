// The four pictures of the video processor's state: the screen decoded from
// the name table (without sprites), the pattern sheet, the sprite sheet and
// the palette. Pixels are red, green, blue, alpha bytes.
#include <cstring>

#include "debugger/vdpview.h"

namespace {

struct rgb {
    uint8_t r, g, b;
};

// Writes one pixel at byte offset (y * width + x) * 4; it does not clip, so every caller keeps x
// and y inside its picture.
void put(uint8_t* out, int width, int x, int y, rgb c, uint8_t alpha = 255) {
    uint8_t* p = out + (static_cast<size_t>(y) * width + x) * 4;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = alpha;
}

// The index is masked to 0-15, so 17 reads palette entry 1.
rgb palette_rgb(const adamvdp_snapshot* s, int index) {
    rgb c;
    adamvdp_rgb(s->palette[index & 15], &c.r, &c.g, &c.b);
    return c;
}

// A colour index of a tile: 0 shows the backdrop.
rgb tile_rgb(const adamvdp_snapshot* s, int index) {
    // adamvdp_backdrop gives 1 when R7's low nibble is 0, so index 0 never reaches palette entry
    // 0.
    return palette_rgb(s, index == 0 ? adamvdp_backdrop(s->regs) : index);
}

// Addresses wrap at 16 KiB: 0x3FF8 + 16 reads 0x0008.
uint8_t vram_at(const adamvdp_snapshot* s, unsigned address) { return s->vram[address & 0x3FFF]; }

// Text mode: 40 cells of 6 pixels span x 8 to 247, and painting the backdrop first is what fills
// the 8-pixel margin left on each side.
void draw_text(const adamvdp_snapshot* s, uint8_t* out) {
    const unsigned name = (s->regs[2] << 10) & 0x3C00u;
    const unsigned pattern = (s->regs[4] << 11) & 0x3800u;
    const rgb back = tile_rgb(s, 0);
    const rgb fore = tile_rgb(s, s->regs[7] >> 4);
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 256; ++x) put(out, 256, x, y, back);
    for (int row = 0; row < 24; ++row)
        for (int col = 0; col < 40; ++col) {
            const unsigned tile = vram_at(s, name + 40u * row + col);
            for (int k = 0; k < 8; ++k) {
                const uint8_t bits = vram_at(s, pattern + tile * 8 + k);
                // Only bits 7 to 2 of each pattern byte fit the 6-pixel cell.
                for (int i = 0; i < 6; ++i)
                    put(out, 256, 8 + 6 * col + i, row * 8 + k, (bits >> (7 - i)) & 1 ? fore : back);
            }
        }
}

// One 8 x 8 cell of the graphics and multicolour modes.
void draw_cell(const adamvdp_snapshot* s, uint8_t* out, int row, int col) {
    const uint8_t* r = s->regs;
    const unsigned name = (r[2] << 10) & 0x3C00u;
    const unsigned tile = vram_at(s, name + 32u * row + col);
    for (int k = 0; k < 8; ++k) {
        const int y = row * 8 + k;
        if (r[1] & 0x08) {  // multicolour: two blocks of four pixels from one byte
            const uint8_t c = vram_at(s, ((r[4] & 7u) << 11) + tile * 8 + (row & 3) * 2 + (k >> 2));
            for (int i = 0; i < 8; ++i) put(out, 256, col * 8 + i, y, tile_rgb(s, i < 4 ? c >> 4 : c & 15));
            continue;
        }
        uint8_t bits, colour;
        if (r[0] & 0x02) {  // Graphics II: the screen's third selects the table part
            // index is the screen third times 256 plus the tile; R4 = 0 gives pmask 0xFF, so every
            // third reads the first third's patterns.
            const unsigned index = static_cast<unsigned>((row >> 3) << 8) | tile;
            const unsigned pmask = ((r[4] << 8) & 0x300u) | 0xFF;
            const unsigned cmask = ((r[3] << 3) & 0x3F8u) | 7;
            // Only R4 bit 2 and R3 bit 7 survive as bases, so each table starts at 0 or 0x2000.
            bits = vram_at(s, ((r[4] << 11) & 0x2000u) + (index & pmask) * 8 + k);
            colour = vram_at(s, ((r[3] << 6) & 0x2000u) + (index & cmask) * 8 + k);
        } else {
            bits = vram_at(s, ((r[4] << 11) & 0x3800u) + tile * 8 + k);
            colour = vram_at(s, r[3] * 64u + (tile >> 3));
        }
        for (int i = 0; i < 8; ++i)
            put(out, 256, col * 8 + i, y, tile_rgb(s, (bits >> (7 - i)) & 1 ? colour >> 4 : colour & 15));
    }
}

}  // namespace

// A blanked display (R1 bit 6 clear) shows only backdrop; otherwise text (R1 bit 4) outranks every
// other mode bit, and draw_cell tests multicolour before Graphics II.
void adamvdp_render_nametable(const adamvdp_snapshot* s, uint8_t* out) {
    if (!(s->regs[1] & 0x40)) {
        const rgb back = tile_rgb(s, 0);
        for (int y = 0; y < 192; ++y)
            for (int x = 0; x < 256; ++x) put(out, 256, x, y, back);
        return;
    }
    if (s->regs[1] & 0x10) {
        draw_text(s, out);
        return;
    }
    for (int row = 0; row < 24; ++row)
        for (int col = 0; col < 32; ++col) draw_cell(s, out, row, col);
}

void adamvdp_render_patterns(const adamvdp_snapshot* s, int bank, uint8_t* out) {
    const uint8_t* r = s->regs;
    // The Graphics II layout applies only with R0 bit 1 set and R1 bits 4 and 3 clear; otherwise
    // `bank` is ignored.
    const bool g2 = (r[0] & 0x02) && !(r[1] & 0x18);
    const unsigned pmask = ((r[4] << 8) & 0x300u) | 0xFF;
    for (int i = 0; i < 256; ++i) {
        // The bank adds 256 per third before pmask applies, so with R4 = 0 every bank shows the
        // same 256 patterns.
        const unsigned start = g2 ? ((r[4] << 11) & 0x2000u) + ((i + 256u * (bank & 3)) & pmask) * 8
                                  : ((r[4] << 11) & 0x3800u) + i * 8u;
        for (int k = 0; k < 8; ++k) {
            const uint8_t bits = vram_at(s, start + k);
            for (int b = 0; b < 8; ++b) {
                const rgb c = (bits >> (7 - b)) & 1 ? rgb{230, 230, 230} : rgb{32, 32, 32};
                // 32 patterns a row: pattern 37 lands at x 40, y 8.
                put(out, 256, (i & 31) * 8 + b, (i >> 5) * 8 + k, c);
            }
        }
    }
}

void adamvdp_render_sprites(const adamvdp_snapshot* s, uint8_t* out, adamvdp_sprite* sprites) {
    // Zeroed pixels have alpha 0, so only set sprite bits are opaque.
    std::memset(out, 0, 128 * 64 * 4);
    const uint8_t* r = s->regs;
    const unsigned sat = (r[5] << 7) & 0x3F80u;
    const unsigned spt = (r[6] << 11) & 0x3800u;
    const bool big = r[1] & 0x02;
    for (int i = 0; i < 32; ++i) {
        const uint8_t y = vram_at(s, sat + 4u * i), x = vram_at(s, sat + 4u * i + 1);
        const uint8_t name = vram_at(s, sat + 4u * i + 2), attr = vram_at(s, sat + 4u * i + 3);
        // R1 bit 1 selects 16 x 16 sprites: the name's low two bits are cleared and four
        // consecutive patterns fill the quadrants.
        const unsigned pattern = big ? (name & 0xFCu) : name;
        const int colour = attr & 15;
        if (sprites) sprites[i] = adamvdp_sprite{y, x, static_cast<int>(pattern), colour, attr >> 7};
        const rgb ink = colour == 0 ? rgb{57, 60, 57} : palette_rgb(s, colour);
        // Sprite 13 sits at x 80, y 16; an 8 x 8 sprite fills only its cell's top-left quarter.
        const int cx = (i & 7) * 16, cy = (i >> 3) * 16;
        const int blocks = big ? 4 : 1;
        for (int blk = 0; blk < blocks; ++blk) {  // top-left, bottom-left, top-right, bottom-right
            const int bx = cx + (blk >> 1) * 8, by = cy + (blk & 1) * 8;
            for (int k = 0; k < 8; ++k) {
                const uint8_t bits = vram_at(s, spt + (pattern + blk) * 8 + k);
                for (int b = 0; b < 8; ++b)
                    if ((bits >> (7 - b)) & 1) put(out, 128, bx + b, by + k, ink);
            }
        }
    }
}

void adamvdp_render_palette(const adamvdp_snapshot* s, uint8_t* out) {
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 320; ++x) put(out, 320, x, y, rgb{30, 30, 34});
    for (int i = 0; i < 16; ++i) {
        const int ox = (i & 7) * 40, oy = (i >> 3) * 40;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 36; ++x) put(out, 320, ox + 2 + x, oy + 2 + y, rgb{110, 110, 120});
        const rgb c = palette_rgb(s, i);
        for (int y = 0; y < 34; ++y)
            for (int x = 0; x < 34; ++x) {
                const bool check = i == 0 && (((x / 5) ^ (y / 5)) & 1);
                put(out, 320, ox + 3 + x, oy + 3 + y, check ? rgb{74, 74, 82} : c);
            }
        // Rec. 601 weights times 1000: pure red gives 76245, below 129000, so its digit is drawn
        // white.
        const long luma = c.r * 299L + c.g * 587L + c.b * 114L;
        const rgb ink = luma < 129000 ? rgb{255, 255, 255} : rgb{0, 0, 0};
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col) {
                // Each font bit becomes a 2 x 2 block, making a 6 x 10 digit.
                if (!((digit_font[i][row] >> (2 - col)) & 1)) continue;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) put(out, 320, ox + 6 + col * 2 + dx, oy + 6 + row * 2 + dy, ink);
            }
    }
}

// The video tab's picture: the view chosen by the settings, scaled by the
// zoom, with the chosen overlays blended onto the scaled copy. Pixels are
// 0xFFRRGGBB.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "debugger/vidtab_internal.h"

namespace {

// Each picture pixel is 0xFFRRGGBB.
constexpr uint32_t k_empty = 0xFF202428;  // (32, 36, 40): what no band or sprite covers
// Upper bound on the scaled picture's pixel count; choose_zoom steps down its zoom list until the
// scaled picture is no larger than this.
constexpr long k_max_scaled_pixels = 6000000;
constexpr int k_border_rows = 10;  // border rows above and below the display lines
// The zoom steps, ascending; a requested or fitted zoom is rounded down to one of these.
const int k_fit_zooms[8] = {1, 2, 3, 4, 6, 8, 12, 16};

uint32_t pack(uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | r << 16 | g << 8 | b; }

// Red, green, blue, alpha bytes of a view picture to 0xFFRRGGBB; fully
// transparent pixels become `clear` when it is not zero.
void repack(const std::vector<uint8_t>& rgba, uint32_t* out, size_t n, uint32_t clear = 0) {
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* p = &rgba[k * 4];
        out[k] = (clear != 0 && p[3] == 0) ? clear : pack(p[0], p[1], p[2]);
    }
}

bool text_mode(const adamvid_tab* t) { return t->mode == ADAMVDP_TEXT; }

// Sets the plain picture's size; false when it cannot be had.
bool plain_size(adamvid_tab* t, int w, int h, int kind) {
    try {
        if (t->plain.size() < static_cast<size_t>(w) * h) t->plain.resize(static_cast<size_t>(w) * h);
    } catch (const std::bad_alloc&) {
        return false;
    }
    t->plain_w = w;
    t->plain_h = h;
    t->plain_kind = kind;
    return true;
}

void set_message(adamvid_tab* t, const char* text) { std::snprintf(t->why, sizeof t->why, "%s", text); }

// Copies the finished frame, or the live frame buffer for the Beam view or when no finished frame
// is held, into a 256 by 212 picture that includes the border rows.
bool build_display(adamvid_tab* t, bool beam) {
    const adam_host_capture& w = *t->work;
    // The live picture is only shown for a stopped machine, where it is the frame buffer as far as
    // the beam has drawn it.
    if (beam && !(t->stopped && w.live_picture_valid)) {
        set_message(t, "The Beam view needs the machine stopped: it shows the frame buffer as it stands with the "
                       "lines the beam has not reached yet dimmed.");
        return false;
    }
    if (!plain_size(t, 256, 212, ADAMVID_PIC_DISPLAY)) return false;
    const uint32_t* src = (!beam && w.frame_picture_valid) ? w.frame_picture : w.live_picture;
    // The alpha byte is forced to opaque whatever the capture holds.
    for (int k = 0; k < 256 * 212; ++k) t->plain[k] = src[k] | 0xFF000000u;
    const int b = w.beam_line;
    // The display lines below the beam start at picture row beam + 11: 10 border rows, plus the
    // beam line itself, which stays bright. For example, beam 0 dims rows 11 to 211.
    if (beam && b >= 0 && b < 192) {
        for (int y = b + 11; y < 212; ++y)
            for (int x = 0; x < 256; ++x) {
                uint32_t& p = t->plain[static_cast<size_t>(y) * 256 + x];
                // Each channel is scaled by 106/256, about 41 percent; for example 200 becomes 82.
                const uint32_t r = ((p >> 16) & 255) * 106 / 256, g = ((p >> 8) & 255) * 106 / 256,
                               bl = (p & 255) * 106 / 256;
                p = 0xFF000000u | r << 16 | g << 8 | bl;
            }
    }
    return true;
}

// Renders the name table once for each band with that band's eight registers and keeps only that
// band's lines, so mid-frame register splits show as they were drawn.
bool build_screen(adamvid_tab* t) {
    if (!plain_size(t, 256, 192, ADAMVID_PIC_SCREEN)) return false;
    // Lines that no band covers keep the empty colour.
    std::fill(t->plain.begin(), t->plain.begin() + 256 * 192, k_empty);
    std::vector<uint8_t> rgba(256 * 192 * 4);
    std::vector<uint32_t> band(256 * 192);
    adamvdp_snapshot& s = *t->snap;
    uint8_t own[8];
    // The snapshot's own registers are swapped out for each band and must be put back afterwards,
    // because the overlays and the pixel reports read snap->regs.
    std::memcpy(own, s.regs, 8);
    // At most 32 bands are drawn, although up to VIDTAB_MAX_BANDS are kept.
    for (int k = 0; k < std::min(t->band_count, 32); ++k) {
        const vidtab_band& b = t->bands[k];
        std::memcpy(s.regs, b.regs, 8);
        adamvdp_render_nametable(&s, rgba.data());
        repack(rgba, band.data(), band.size());
        // Band lines past 191 are clipped to the 192 display lines.
        for (int y = b.first; y <= std::min(b.last, 191); ++y)
            std::memcpy(&t->plain[static_cast<size_t>(y) * 256], &band[static_cast<size_t>(y) * 256], 256 * 4);
    }
    std::memcpy(s.regs, own, 8);
    return true;
}

bool build_patterns(adamvid_tab* t) {
    // In this case the message in `why` explains the missing picture, and the caller sees false.
    if (t->mode == ADAMVDP_MULTICOLOR) {
        set_message(t, "Multicolor has no pattern sheet: its pattern table holds the block colours, two to a byte.");
        return false;
    }
    // 32 by 8 tiles of 8 pixels: the 256 patterns of the chosen bank.
    if (!plain_size(t, 256, 64, ADAMVID_PIC_PATTERNS)) return false;
    std::vector<uint8_t> rgba(256 * 64 * 4);
    adamvdp_render_patterns(t->snap.get(), t->bank, rgba.data());
    repack(rgba, t->plain.data(), 256 * 64);
    return true;
}

bool build_sprites(adamvid_tab* t) {
    // R1 bit 4 selects Text mode, and that mode has no sprites, so there is nothing to draw.
    if (t->snap->regs[1] & 0x10) {
        set_message(t, "Text mode has no sprites.");
        return false;
    }
    // The sprite sheet is 8 by 4 cells of 16 pixels, one cell for each of the 32 sprites.
    if (!plain_size(t, 128, 64, ADAMVID_PIC_SPRITES)) return false;
    std::vector<uint8_t> rgba(128 * 64 * 4);
    adamvdp_render_sprites(t->snap.get(), rgba.data(), nullptr);
    // Transparent sprite pixels get the empty colour, so they stand apart from black.
    repack(rgba, t->plain.data(), 128 * 64, k_empty);
    return true;
}

bool build_palette(adamvid_tab* t) {
    // 8 by 2 swatches of 40 pixels, one for each of the 16 colours.
    if (!plain_size(t, 320, 80, ADAMVID_PIC_PALETTE)) return false;
    std::vector<uint8_t> rgba(320 * 80 * 4);
    adamvdp_render_palette(t->snap.get(), rgba.data());
    repack(rgba, t->plain.data(), 320 * 80);
    return true;
}

// Paints one flat block for each name-table byte, coloured by its value, so that patterns in the
// table show without the tiles themselves.
bool build_values(adamvid_tab* t) {
    const bool text = text_mode(t);
    // Text mode has 40 by 24 cells of 6 pixels, 240 wide; the other modes have 32 by 24 cells of 8
    // pixels, 256 wide. Both are 192 high.
    const int cell = text ? 6 : 8, columns = text ? 40 : 32, entries = text ? 960 : 768;
    if (!plain_size(t, cell * columns, 192, ADAMVID_PIC_VALUES)) return false;
    t->values_cell = cell;
    // The name table base is R2 times $400, kept within 16K video RAM.
    const int base = (t->snap->regs[2] << 10) & 0x3C00;
    for (int e = 0; e < entries; ++e) {
        const int v = t->snap->vram[(base + e) & 0x3FFF];
        // Red rises with the value, green peaks at mid values (tri), and blue falls with the high
        // nibble. For example, 0 gives (40, 40, 255), 128 gives (147, 199, 149) and 255 gives
        // (255, 40, 55).
        const int tri = v < 128 ? 2 * v : 2 * (255 - v);
        const uint32_t c = pack(static_cast<uint8_t>(40 + v * 215 / 255), static_cast<uint8_t>(40 + tri * 160 / 255),
                                static_cast<uint8_t>(255 - (v >> 4) * 200 / 15));
        const int x0 = (e % columns) * cell, y0 = (e / columns) * 8;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < cell; ++x) t->plain[static_cast<size_t>(y0 + y) * t->plain_w + x0 + x] = c;
    }
    return true;
}

// With zoom 0 it picks the largest step at which the whole picture fits the viewport; otherwise it
// picks the largest step not above the requested zoom. Index 0 is the fallback, so the result is
// at least 1.
int choose_zoom(const adamvid_tab* t) {
    const long w = t->plain_w, h = t->plain_h;
    int idx = 0;  // index into k_fit_zooms
    for (int k = 0; k < 8; ++k) {
        const int v = k_fit_zooms[k];
        const bool fits = t->zoom == 0 ? (w * v <= t->viewport_w && h * v <= t->viewport_h) : v <= t->zoom;
        if (fits) idx = k;
    }
    while (idx > 0 && w * k_fit_zooms[idx] * h * k_fit_zooms[idx] > k_max_scaled_pixels) --idx;
    return k_fit_zooms[idx];
}

// Blending onto the scaled picture.
struct canvas {
    uint32_t* px;
    int w, h;

    // `a` is the tint's weight out of 256. Blue, green and red are mixed as (old * (256 - a) +
    // tint * a) / 256; for example, a = 70 keeps about 73 percent of the old colour.
    void blend(int x, int y, uint32_t tint, int a) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint32_t& p = px[static_cast<size_t>(y) * w + x];
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift <= 16; shift += 8) {
            const uint32_t o = (p >> shift) & 255, c = (tint >> shift) & 255;
            out |= ((o * (256 - a) + c * a) >> 8) << shift;
        }
        p = out;
    }
    // Clips the rectangle to the canvas before blending each pixel.
    void rect(int x0, int y0, int rw, int rh, uint32_t tint, int a) {
        for (int y = std::max(y0, 0); y < std::min(y0 + rh, h); ++y)
            for (int x = std::max(x0, 0); x < std::min(x0 + rw, w); ++x) blend(x, y, tint, a);
    }
};

// Where the name table's cells sit on the current picture (unscaled).
struct cell_layout {
    int x0, y0, cell, columns, entries;
};

// The layout matches build_values and the renderer. In Text mode the 240-pixel columns start 8
// pixels in on screen pictures, but at 0 on the values picture. On the display picture the cells
// sit below the 10 border rows.
cell_layout cells_of(const adamvid_tab* t) {
    const bool text = text_mode(t);
    cell_layout c{0, 0, text ? 6 : 8, text ? 40 : 32, text ? 960 : 768};
    if (t->plain_kind != ADAMVID_PIC_VALUES && text) c.x0 = 8;
    if (t->plain_kind == ADAMVID_PIC_DISPLAY) c.y0 = k_border_rows;
    return c;
}

// All coordinates are unscaled picture pixels times z, so every overlay line is drawn after
// scaling and stays one or two screen pixels thick.
void draw_overlays(adamvid_tab* t) {
    const int z = t->eff_zoom, kind = t->plain_kind, bits = t->overlays;
    canvas cv{t->scaled.data(), t->scaled_w, t->scaled_h};
    const bool display = kind == ADAMVID_PIC_DISPLAY;
    const bool screen = display || kind == ADAMVID_PIC_SCREEN;
    const bool names = screen || kind == ADAMVID_PIC_VALUES;
    const int offset = display ? k_border_rows : 0;

    // Tints the top and bottom border rows, and in Text mode the 8-pixel side margins as well.
    if ((bits & ADAMVID_OVERLAY_BORDER) && display) {
        const uint32_t tint = pack(96, 64, 192);
        cv.rect(0, 0, 256 * z, 10 * z, tint, 70);
        cv.rect(0, 202 * z, 256 * z, 10 * z, tint, 70);
        if (text_mode(t)) {
            cv.rect(0, 10 * z, 8 * z, 192 * z, tint, 70);
            cv.rect(248 * z, 10 * z, 8 * z, 192 * z, tint, 70);
        }
        // With R1 bit 6 clear the display is blanked, so the whole display area is tinted more
        // strongly.
        if (!(t->snap->regs[1] & 0x40)) cv.rect(0, 10 * z, 256 * z, 192 * z, tint, 90);
    }
    const cell_layout c = cells_of(t);
    // Drawn only when the kept copy of the name table has as many entries as the current layout;
    // each entry with a positive age is tinted with weight 6 * age + 60.
    if ((bits & ADAMVID_OVERLAY_HEAT) && names && t->name_entries == c.entries) {
        for (int e = 0; e < c.entries; ++e) {
            const int age = t->name_age[e];
            if (age <= 0) continue;
            const int x = c.x0 + (e % c.columns) * c.cell, y = c.y0 + (e / c.columns) * 8;
            cv.rect(x * z, y * z, c.cell * z, 8 * z, pack(255, 128, 32), 6 * age + 60);
        }
    }
    if ((bits & ADAMVID_OVERLAY_GRID) && names) {
        const uint32_t white = pack(255, 255, 255);
        // The closing line sits on the last pixel inside the cell area, so it is never clipped
        // away.
        const int left = c.x0 * z, right = (c.x0 + c.columns * c.cell) * z - 1;
        const int top = c.y0 * z, bottom = (c.y0 + 192) * z - 1;
        for (int col = 0; col <= c.columns; ++col) {
            const int x = col == c.columns ? right : (c.x0 + col * c.cell) * z;
            cv.rect(x, top, 1, bottom - top + 1, white, 60);
        }
        for (int row = 0; row <= 24; ++row) {
            const int y = row == 24 ? bottom : (c.y0 + row * 8) * z;
            cv.rect(left, y, right - left + 1, 1, white, 60);
        }
    }
    // A green line at the first row of every band after the first marks where the registers
    // changed.
    if ((bits & ADAMVID_OVERLAY_SPLITS) && screen) {
        for (int k = 1; k < t->band_count; ++k)
            cv.rect(0, (t->bands[k].first + offset) * z, cv.w, 1, pack(64, 255, 128), 220);
    }
    const uint8_t r1 = t->snap->regs[1];
    // Sprites are outlined only when the display is on and the mode is not Text; the scan stops at
    // the first sprite past the end marker.
    if ((bits & ADAMVID_OVERLAY_SPRITES) && screen && (r1 & 0x40) && !(r1 & 0x10)) {
        // The outline is 1 pixel thick below zoom 3, otherwise 2.
        const int thick = z < 3 ? 1 : 2;
        for (int k = 0; k < 32; ++k) {
            const vidtab_sprite sp = vidtab_sprite_at(t->snap.get(), k);
            if (sp.past_end) break;
            // The tint is derived from the sprite number alone, so neighbouring sprites get
            // different colours.
            const uint32_t tint = pack(static_cast<uint8_t>(60 + 37 * k % 196), static_cast<uint8_t>(255 - 53 * k % 180),
                                       static_cast<uint8_t>(90 + 71 * k % 166));
            const int x = sp.x1 * z, y = (sp.y1 + offset) * z, s = sp.size * z;
            cv.rect(x, y, s, thick, tint, 220);
            cv.rect(x, y + s - thick, s, thick, tint, 220);
            cv.rect(x, y + thick, thick, s - 2 * thick, tint, 220);
            cv.rect(x + s - thick, y + thick, thick, s - 2 * thick, tint, 220);
        }
    }
    if ((bits & ADAMVID_OVERLAY_BEAM) && display && t->stopped && t->work->beam_line >= 0) {
        const int b = t->work->beam_line;
        const int row = b >= 192 ? 211 : b + 10;
        cv.rect(0, row * z, cv.w, 1, pack(255, 64, 64), 230);
    }
}

}  // namespace

// The attribute table base is R5 times $80, and each sprite's four bytes start at base + 4 * k.
vidtab_sprite vidtab_sprite_at(const adamvdp_snapshot* s, int k) {
    const unsigned sat = (s->regs[5] << 7) & 0x3F80u;
    vidtab_sprite sp{};
    sp.number = k;
    sp.past_end = false;
    for (int j = 0; j <= k; ++j)
        if (s->vram[(sat + 4u * j) & 0x3FFF] == 0xD0) sp.past_end = true;
    const uint8_t* a = &s->vram[(sat + 4u * k) & 0x3FFF];
    const bool big = s->regs[1] & 0x02, magnified = s->regs[1] & 0x01;
    sp.y = a[0];
    sp.x = a[1];
    // For 16-pixel sprites the low two bits of the pattern number are ignored.
    sp.pattern = big ? (a[2] & 0xFC) : a[2];
    sp.colour = a[3] & 15;
    sp.early = a[3] >> 7;
    // The early-clock bit shifts the sprite 32 pixels to the left.
    sp.x1 = sp.x - (sp.early ? 32 : 0);
    sp.y1 = (sp.y > 224 ? sp.y - 256 : sp.y) + 1;
    // 8 or 16 pixels, doubled when magnified.
    sp.size = (big ? 16 : 8) * (magnified ? 2 : 1);
    return sp;
}

// The Display, Beam and Values views ignore the source setting; the Decoded view picks a builder
// by source.
void vidtab_build_picture(adamvid_tab* t) {
    // Cleared first so that hover, pin and marks never use a picture that failed to build.
    t->picture_ok = false;
    bool ok = false;
    switch (t->view) {
    case ADAMVID_VIEW_DISPLAY: ok = build_display(t, false); break;
    case ADAMVID_VIEW_BEAM: ok = build_display(t, true); break;
    case ADAMVID_VIEW_VALUES: ok = build_values(t); break;
    default:
        switch (t->source) {
        case ADAMVID_SOURCE_PATTERNS: ok = build_patterns(t); break;
        case ADAMVID_SOURCE_SPRITES: ok = build_sprites(t); break;
        case ADAMVID_SOURCE_PALETTE: ok = build_palette(t); break;
        default: ok = build_screen(t); break;
        }
    }
    // On failure the previous plain and scaled buffers are kept as they were.
    if (!ok) return;
    const int z = choose_zoom(t);
    // The scaled size is the plain size times z in each direction.
    const size_t n = static_cast<size_t>(t->plain_w) * z * t->plain_h * z;
    try {
        if (t->scaled.size() < n) t->scaled.resize(n);
    } catch (const std::bad_alloc&) {
        set_message(t, "Out of memory.");
        return;
    }
    t->eff_zoom = z;
    t->scaled_w = t->plain_w * z;
    t->scaled_h = t->plain_h * z;
    // Nearest-neighbour scaling: each plain pixel becomes a z by z block.
    for (int y = 0; y < t->scaled_h; ++y) {
        const uint32_t* src = &t->plain[static_cast<size_t>(y / z) * t->plain_w];
        uint32_t* dst = &t->scaled[static_cast<size_t>(y) * t->scaled_w];
        for (int x = 0; x < t->scaled_w; ++x) dst[x] = src[x / z];
    }
    // Overlays go on the scaled copy only, so the plain picture stays unchanged for saving to a
    // file.
    draw_overlays(t);
    t->picture_ok = true;
}

// Pixel provenance: where a point of the video tab's picture came from (the
// display line and its registers, the name-table entry, pattern row and
// colour byte, or the sprite in front with those under it and those the
// four-a-line rule dropped, or the backdrop of R7), the box to outline, the
// video RAM address to show and up to three sources on which "break on
// writes" sets port breakpoints.
#include <cstdio>
#include <cstring>

#include "debugger/breakpoints.h"
#include "debugger/text_append.h"
#include "debugger/vidtab_internal.h"

namespace {

// The number of border rows above the display lines on the display picture; it must match the
// picture builder.
constexpr int k_border_rows = 10;

const char* colour_name(int c) { return adamvid_colour_name(c & 15); }

// Sources beyond the third are dropped without notice.
void add_source(adamvid_pixel* p, int start, int end, int type) {
    if (p->source_count >= 3) return;
    p->sources[p->source_count++] = adamvid_source{start, end, type};
}

// Addresses are wrapped to 14 bits, the 16K video RAM.
void add_vram(adamvid_pixel* p, unsigned start, unsigned end) {
    add_source(p, static_cast<int>(start & 0x3FFF), static_cast<int>(end & 0x3FFF), 0);
}

// Zeroes the record, then sets -1 for every field where -1 means "none" and white as the pixel
// colour.
void reset(adamvid_pixel* p) {
    std::memset(p, 0, sizeof *p);
    p->valid = 0;
    p->x = p->y = p->kind = -1;
    p->box_x = p->box_y = p->box_w = p->box_h = -1;
    p->vdp_x = p->line = p->colour = p->entry = p->value = p->sprite = p->vram_address = -1;
    p->argb = 0xFFFFFFFFu;
}

// The mode a line is drawn in (the renderer's order: Text, Multicolor, Graphics II).
int band_mode(const uint8_t* r) {
    if (r[1] & 0x10) return ADAMVDP_TEXT;
    if (r[1] & 0x08) return ADAMVDP_MULTICOLOR;
    if (r[0] & 0x02) return ADAMVDP_GRAPHICS2;
    return ADAMVDP_GRAPHICS1;
}

const char* mode_text(int mode) {
    static const char* const k_names[4] = {"Graphics I", "Graphics II", "Multicolor", "Text"};
    // The mode is masked to 0-3, so any value indexes the table.
    return k_names[mode & 3];
}

// Fills one pixel report: it sets the fields of `p` and appends the readable explanation to
// p->text through `out`.
struct tracer {
    const adamvid_tab* t;
    adamvid_pixel* p;
    text_append out;
    const uint8_t* vram;

    uint8_t at(unsigned a) const { return vram[a & 0x3FFF]; }

    // Sprites over display line L at column x; true when one is in front.
    bool sprites(int x, int L) {
        const adamvdp_snapshot* s = t->snap.get();
        const uint8_t* r = s->regs;
        const bool magnified = r[1] & 0x01, big = r[1] & 0x02;
        const unsigned sat = (r[5] << 7) & 0x3F80u;
        int covering = 0;
        int front = -1;
        vidtab_sprite front_sp{};
        unsigned front_byte = 0;
        for (int k = 0; k < 32; ++k) {
            const vidtab_sprite sp = vidtab_sprite_at(s, k);
            if (sp.past_end) break;
            if (L < sp.y1 || L >= sp.y1 + sp.size) continue;
            const bool over = x >= sp.x1 && x < sp.x1 + sp.size;
            // Counts all sprites on the line; the fifth ends the scan, and it is reported only if
            // it would have covered this column.
            if (++covering == 5) {
                if (over) out.add("Not drawn, the line is full (four sprites a line): %d\n", k);
                break;
            }
            if (!over) continue;
            p->sprites_under |= 1u << k;
            int row = L - sp.y1, col = x - sp.x1;
            // Magnification doubles each pattern pixel, so row and column are halved to index the
            // pattern.
            if (magnified) {
                row /= 2;
                col /= 2;
            }
            // A 16-pixel pattern is 32 bytes, and its right half starts 16 bytes in. For example,
            // with R6 = 0, pattern 4, row 10 and column 9, the byte is 32 + 10 + 16 = 58.
            const unsigned byte = big ? (r[6] & 7u) * 2048 + (sp.pattern & 0xFCu) * 8 + row + (col >> 3) * 16
                                      : ((r[6] << 11) & 0x3800u) + sp.pattern * 8u + (row & 7);
            const bool set = (at(byte) >> (7 - (col & 7))) & 1;
            if (front < 0 && set && sp.colour != 0) {
                front = k;
                front_sp = sp;
                front_byte = byte & 0x3FFF;
            }
        }
        if (front < 0) return false;
        p->kind = ADAMVID_PX_SPRITE;
        p->box_x = front_sp.x1;
        p->box_y = front_sp.y1;
        p->box_w = p->box_h = front_sp.size;
        p->colour = front_sp.colour;
        p->sprite = front;
        p->vram_address = static_cast<int>(front_byte);
        out.add("Sprite %d in front (attribute y=%d x=%d pattern %d colour %s (%d)), pattern byte at $%04X\n", front,
                front_sp.y, front_sp.x, front_sp.pattern, colour_name(front_sp.colour), front_sp.colour, front_byte);
        if (p->sprites_under & ~(1u << front)) {
            out.add("Also under the pointer:");
            for (int k = 0; k < 32; ++k)
                if (k != front && ((p->sprites_under >> k) & 1)) out.add(" %d", k);
            out.add("\n");
        }
        // The sources are the front sprite's four attribute bytes and its whole pattern, 8 or 32
        // bytes.
        add_vram(p, sat + 4u * front, sat + 4u * front + 3);
        const unsigned pat = (r[6] & 7u) * 2048 + front_sp.pattern * 8u;
        add_vram(p, pat, pat + (big ? 31 : 7));
        return true;
    }

    // Traces a background pixel through the name table, the pattern table and the colour source
    // for the line's mode. It uses the band's registers, so split screens report the registers
    // that drew this line.
    void background(int x, int L, const uint8_t* r) {
        const int mode = band_mode(r);
        const int backdrop = adamvdp_backdrop(r);
        const bool text = mode == ADAMVDP_TEXT;
        int w = x;
        // Text columns cover x = 8 to 247; outside them the pixel is backdrop.
        if (text) {
            w = x - 8;
            if (w < 0 || w > 239) {
                backdrop_line(backdrop, "Inside the display but outside the text columns: the backdrop %s (%d)\n");
                return;
            }
        }
        const int cw = text ? 6 : 8, columns = text ? 40 : 32;
        const int column = w / cw, row = L >> 3, entry = columns * row + column;
        const unsigned name_addr = (entry + ((r[2] << 10) & 0x3C00u)) & 0x3FFF;
        const unsigned tile = at(name_addr);
        const int bit = 7 - (w % cw);
        unsigned start = 0, colour_addr = 0;
        int colour = 0, fg = 0, bg = 0;
        bool set = false;
        if (mode == ADAMVDP_GRAPHICS2) {
            // In Graphics II the screen is split in thirds (L / 64), each with its own 256
            // patterns. The R4 and R3 masks fold the index as the hardware does, and there is one
            // colour byte per pattern row.
            const unsigned index = static_cast<unsigned>((L >> 6) << 8) | tile;
            const unsigned pmask = ((r[4] << 8) & 0x300u) | 0xFF, cmask = ((r[3] << 3) & 0x3F8u) | 7;
            start = ((r[4] << 11) & 0x2000u) | ((index & pmask) << 3);
            colour_addr = ((r[3] << 6) & 0x2000u) | ((index & cmask) << 3) | (L & 7);
            set = (at(start + (L & 7)) >> bit) & 1;
            fg = at(colour_addr) >> 4;
            bg = at(colour_addr) & 15;
            colour = set ? fg : bg;
        } else if (mode == ADAMVDP_MULTICOLOR) {
            // Multicolor pattern bytes hold colours: each byte covers a 4-line block row, with the
            // left 4 pixels in the high nibble.
            start = ((r[4] << 11) & 0x3800u) | tile * 8;
            colour_addr = start | ((L >> 2) & 7);
            colour = (w % 8) > 3 ? at(colour_addr) & 15 : at(colour_addr) >> 4;
        } else {
            start = ((r[4] << 11) & 0x3800u) | tile * 8;
            set = (at(start + (L & 7)) >> bit) & 1;
            if (text) {
                fg = r[7] >> 4;
                bg = r[7] & 15;
            } else {
                colour_addr = (r[3] << 6) | (tile >> 3);
                fg = at(colour_addr) >> 4;
                bg = at(colour_addr) & 15;
            }
            colour = set ? fg : bg;
        }
        // Colour 0 is transparent, so the backdrop shows through.
        if (colour == 0) colour = backdrop;
        p->kind = ADAMVID_PX_TILE;
        p->box_x = column * cw + (text ? 8 : 0);
        p->box_y = L & ~7;
        p->box_w = cw;
        p->box_h = 8;
        p->colour = colour;
        p->entry = entry;
        p->value = static_cast<int>(tile);
        p->vram_address = static_cast<int>(name_addr);
        out.add("Name table entry %d (column %d, row %d) at $%04X holds tile %u ($%02X)\n", entry, column, row,
                name_addr, tile, tile);
        start &= 0x3FFF;
        if (mode == ADAMVDP_MULTICOLOR)
            out.add("Colour block %s (%d) from the pattern table byte at $%04X\n", colour_name(colour), colour,
                    colour_addr & 0x3FFF);
        else
            out.add("Pattern row at $%04X (the tile's 8 bytes $%04X-$%04X), pixel %s\n", (start + (L & 7)) & 0x3FFF,
                    start, (start + 7) & 0x3FFF, set ? "set" : "clear");
        if (text)
            out.add("Text colours from R7: foreground %s (%d), background %s (%d)\n", colour_name(fg), fg,
                    colour_name(bg), bg);
        else if (mode != ADAMVDP_MULTICOLOR)
            out.add("Colours from $%04X: foreground %s (%d), background %s (%d)\n", colour_addr & 0x3FFF,
                    colour_name(fg), fg, colour_name(bg), bg);
        out.add("Colour %s (%d)\n", colour_name(colour), colour);
        // The sources are the name byte, the tile's 8 pattern bytes, and the colour bytes (the
        // 8-byte block in Graphics II, one byte in Graphics I). Text colours come from R7, and
        // Multicolor colours sit inside the pattern bytes.
        add_vram(p, name_addr, name_addr);
        add_vram(p, start, start + 7);
        if (mode == ADAMVDP_GRAPHICS2) add_vram(p, colour_addr & ~7u, colour_addr | 7u);
        else if (mode == ADAMVDP_GRAPHICS1) add_vram(p, colour_addr, colour_addr);
    }

    // `fmt` must take the colour name and then its number.
    void backdrop_line(int colour, const char* fmt) {
        p->kind = ADAMVID_PX_BACKDROP;
        p->colour = colour;
        out.add(fmt, colour_name(colour), colour);
        add_source(p, 7, 7, 1);
    }

    void screen(int x, int y, int offset) {
        const int L = y - offset;
        p->vdp_x = x;
        // Points outside the 256 by 192 display are border, coloured from the snapshot's own
        // registers rather than a band's.
        if (x < 0 || x > 255 || L < 0 || L > 191) {
            const int c = adamvdp_backdrop(t->snap->regs);
            p->kind = ADAMVID_PX_BACKDROP;
            p->colour = c;
            out.add("Border: the backdrop colour %s (%d) from R7. (The border rows are painted at the end of the "
                    "frame; they are not timed lines.)\n",
                    colour_name(c), c);
            add_source(p, 7, 7, 1);
            p->line = -1;
            return;
        }
        p->line = L;
        const vidtab_band& band = vidtab_band_of(t, L);
        out.add("VDP pixel %d,%d = display line %d (%s)\n", x, L, L, mode_text(band_mode(band.regs)));
        // A blanked line shows only the backdrop, so R1 and R7 are its sources.
        if (!(band.regs[1] & 0x40)) {
            const int c = adamvdp_backdrop(band.regs);
            p->kind = ADAMVID_PX_BACKDROP;
            p->colour = c;
            out.add("Display blanked (R1 bit 6 clear): the backdrop %s (%d) from R7\n", colour_name(c), c);
            add_source(p, 1, 1, 1);
            add_source(p, 7, 7, 1);
            return;
        }
        const uint8_t r1 = t->snap->regs[1];
        bool sprite = false;
        // Whether sprites are searched depends on the snapshot's own R1; blanking and the
        // background use the band's registers.
        if ((r1 & 0x40) && !(r1 & 0x10)) sprite = sprites(x, L);
        if (!sprite) background(x, L, band.regs);
        // A backdrop pixel is boxed as the single picture pixel. Other boxes are in display-line
        // coordinates, so they are moved down by the border rows.
        if (p->kind == ADAMVID_PX_BACKDROP) {
            p->box_x = p->x;
            p->box_y = p->y;
            p->box_w = p->box_h = 1;
        } else {
            p->box_y += offset;
        }
    }

    void values(int x, int y) {
        const bool text = t->mode == ADAMVDP_TEXT;
        // Uses the cell width that build_values stored, so it matches the picture as drawn.
        const int k = t->values_cell, column = x / k, row = y / 8;
        const int entry = column + row * (text ? 40 : 32);
        const unsigned address = (entry + ((t->snap->regs[2] << 10) & 0x3C00u)) & 0x3FFF;
        const int v = at(address);
        p->kind = ADAMVID_PX_VALUE;
        p->box_x = k * column;
        p->box_y = 8 * row;
        p->box_w = k;
        p->box_h = 8;
        p->entry = entry;
        p->value = v;
        p->vram_address = static_cast<int>(address);
        out.add("Name table entry %d (column %d, row %d) at $%04X = $%02X (%d)\n", entry, column, row, address, v, v);
        add_vram(p, address, address);
    }

    void patterns(int x, int y) {
        const uint8_t* r = t->snap->regs;
        const int m = (y / 8) * 32 + x / 8;
        const bool g2 = t->mode == ADAMVDP_GRAPHICS2;
        const unsigned pmask = ((r[4] << 8) & 0x300u) | 0xFF;
        // In Graphics II the bank chooses which third's 256 patterns the sheet shows, folded by
        // the R4 mask; other modes have a single 2K pattern table at R4 times $800.
        const unsigned start = g2 ? (((r[4] << 11) & 0x2000u) | (((m + 256u * t->bank) & pmask) << 3))
                                  : (((r[4] << 11) & 0x3800u) | m * 8u);
        p->kind = ADAMVID_PX_PATTERN;
        p->box_x = 8 * (x / 8);
        p->box_y = 8 * (y / 8);
        p->box_w = p->box_h = 8;
        p->value = m;
        p->vram_address = static_cast<int>(start & 0x3FFF);
        out.add("Tile %d ($%02X)%s: pattern bytes $%04X-$%04X\n", m, m, g2 ? " (bank shown)" : "", start & 0x3FFF,
                (start + 7) & 0x3FFF);
        add_vram(p, start, start + 7);
    }

    void sprite_sheet(int x, int y) {
        // The sheet is 8 cells across of 16 pixels; a number above 31 returns with only its box
        // set.
        const int n = x / 16 + (y / 16) * 8;
        p->kind = ADAMVID_PX_SPRITE;
        p->box_x = 16 * (x / 16);
        p->box_y = 16 * (y / 16);
        p->box_w = p->box_h = 16;
        p->sprite = n;
        if (n > 31) return;
        const vidtab_sprite sp = vidtab_sprite_at(t->snap.get(), n);
        const unsigned a = (((t->snap->regs[5] << 7) & 0x3F80u) + 4u * n) & 0x3FFF;
        out.add("Sprite %d: y=%d x=%d pattern %d colour %s (%d)%s%s\n", n, sp.y, sp.x, sp.pattern,
                colour_name(sp.colour), sp.colour, sp.early ? ", early clock" : "",
                sp.past_end ? ", past the end marker (not shown)" : "");
        p->vram_address = static_cast<int>(a);
        add_vram(p, a, a + 3);
    }

    void palette(int x, int y) {
        // The sheet is 8 swatches across of 40 pixels; the mask keeps the index within 0-15.
        const int n = (x / 40 + (y / 40) * 8) & 15;
        p->kind = ADAMVID_PX_PALETTE;
        p->box_x = 40 * (x / 40);
        p->box_y = 40 * (y / 40);
        p->box_w = p->box_h = 40;
        p->colour = n;
        uint8_t rr, gg, bb;
        adamvdp_rgb(t->snap->palette[n], &rr, &gg, &bb);
        out.add("Colour %s (%d): R %d, G %d, B %d (fixed by the TMS9918A)\n", colour_name(n), n, rr, gg, bb);
        p->argb = 0xFF000000u | static_cast<uint32_t>(rr) << 16 | static_cast<uint32_t>(gg) << 8 | bb;
    }
};

// Converts a point on the scaled picture to a plain pixel by dividing by the zoom (for example,
// zoom 3 at 100,50 gives 33,16) and dispatches on the picture kind. A point outside the picture,
// or a failed build, leaves the report invalid.
void locate(const adamvid_tab* t, int zx, int zy, adamvid_pixel* p) {
    reset(p);
    if (!t->picture_ok || zx < 0 || zy < 0 || zx >= t->scaled_w || zy >= t->scaled_h) return;
    const int z = t->eff_zoom, x = zx / z, y = zy / z;
    p->valid = 1;
    p->x = x;
    p->y = y;
    p->box_x = x;
    p->box_y = y;
    p->box_w = p->box_h = 1;
    p->argb = t->plain.empty() ? 0xFF000000u : t->plain[static_cast<size_t>(y) * t->plain_w + x];
    tracer tr{t, p, text_append(p->text, sizeof p->text), t->snap->vram};
    tr.out.add("Picture pixel %d,%d\n", x, y);
    switch (t->plain_kind) {
    case ADAMVID_PIC_DISPLAY: tr.screen(x, y, k_border_rows); break;
    case ADAMVID_PIC_SCREEN: tr.screen(x, y, 0); break;
    case ADAMVID_PIC_VALUES: tr.values(x, y); break;
    case ADAMVID_PIC_PATTERNS: tr.patterns(x, y); break;
    case ADAMVID_PIC_SPRITES: tr.sprite_sheet(x, y); break;
    case ADAMVID_PIC_PALETTE: tr.palette(x, y); break;
    default: break;
    }
}

void pin_dump_address(adamvid_tab* t) {
    // Aligns the dump to the 16-byte row holding the pinned address; for example, $1A37 gives
    // $1A30.
    if (t->pinned.valid && t->pinned.vram_address >= 0) t->vram_base = t->pinned.vram_address & 0x3FF0;
}

// The condition that catches a write to one source through the data or
// control port.
void source_condition(const adamvid_source& s, char* buf, size_t size) {
    // A register source matches a control-port (odd address) second byte of 0x80 plus the register
    // number. A video RAM source matches a data-port (even address) write while vdpaddr is the
    // byte or falls within the range.
    if (s.type == 1) std::snprintf(buf, size, "(addr&1)==1&&vdpsecond&&value==0x%02X", 0x80 + s.start);
    else if (s.start == s.end) std::snprintf(buf, size, "(addr&1)==0&&vdpaddr==0x%04X", s.start);
    else std::snprintf(buf, size, "(addr&1)==0&&vdpaddr>=0x%04X&&vdpaddr<=0x%04X", s.start, s.end);
}

}  // namespace

// Re-traces both points against the rebuilt picture, because the picture, zoom or data may have
// changed under them.
void vidtab_update_pointer(adamvid_tab* t) {
    locate(t, t->hover_x, t->hover_y, &t->hover);
    if (t->pin_x >= 0 || t->pin_y >= 0) locate(t, t->pin_x, t->pin_y, &t->pinned);
}

// Returns 1 only when validity, position or text changed, so the caller can skip redrawing
// otherwise.
int adamvid_tab_hover(adamvid_tab* t, int x, int y) {
    if (t == nullptr) return 0;
    const adamvid_pixel before = t->hover;
    t->hover_x = x;
    t->hover_y = y;
    locate(t, x, y, &t->hover);
    return (before.valid != t->hover.valid || before.x != t->hover.x || before.y != t->hover.y ||
            std::strcmp(before.text, t->hover.text) != 0)
               ? 1
               : 0;
}

void adamvid_tab_pin(adamvid_tab* t, int x, int y) {
    if (t == nullptr) return;
    adamvid_pixel now;
    locate(t, x, y, &now);
    const adamvid_pixel& old = t->pinned;
    // Pinning inside the box that is already pinned unpins it, which makes a second click a
    // toggle.
    if (old.valid && now.valid && now.box_x == old.box_x && now.box_y == old.box_y && now.box_w == old.box_w &&
        now.box_h == old.box_h) {
        adamvid_tab_unpin(t);
        return;
    }
    t->pinned = now;
    // A pin that lands outside the picture stores -1, so vidtab_update_pointer does not re-trace
    // it.
    t->pin_x = now.valid ? x : -1;
    t->pin_y = now.valid ? y : -1;
    pin_dump_address(t);
}

void adamvid_tab_unpin(adamvid_tab* t) {
    if (t == nullptr) return;
    t->pin_x = t->pin_y = -1;
    reset(&t->pinned);
}

const adamvid_pixel* adamvid_tab_pixel(const adamvid_tab* t) {
    if (t == nullptr) return nullptr;
    // The pinned report takes precedence over the hover report.
    if (t->pinned.valid) return &t->pinned;
    if (t->hover.valid) return &t->hover;
    return nullptr;
}

// Boxes are scaled by the current zoom. Bit 1 means the hover box was written and bit 2 the pin
// box.
int adamvid_tab_marks(const adamvid_tab* t, adamvid_box* hover, adamvid_box* pin) {
    if (t == nullptr) return 0;
    const int z = t->eff_zoom;
    int bits = 0;
    auto box = [z](const adamvid_pixel& p, adamvid_box* out) {
        if (out) *out = adamvid_box{p.box_x * z, p.box_y * z, p.box_w * z, p.box_h * z};
    };
    if (t->hover.valid) {
        box(t->hover, hover);
        bits |= 1;
    }
    if (t->pinned.valid) {
        box(t->pinned, pin);
        bits |= 2;
    }
    return bits;
}

int adamvid_tab_can_break(const adamvid_tab* t) {
    const adamvid_pixel* p = adamvid_tab_pixel(t);
    return (p && p->source_count > 0 && t->debugger) ? 1 : 0;
}

int adamvid_tab_break_on_pixel(adamvid_tab* t) {
    const adamvid_pixel* p = adamvid_tab_pixel(t);
    if (p == nullptr || t->debugger == nullptr || p->source_count == 0) return -1;
    const adamvid_pixel report = *p;
    int first = -1;
    // For each source it reuses an out-port breakpoint with the same port range and condition, and
    // adds one only when none exists, so repeated requests do not pile up duplicates.
    for (int k = 0; k < report.source_count; ++k) {
        char cond[ADAMDEBUG_BP_COND_SIZE];
        source_condition(report.sources[k], cond, sizeof cond);
        adamdebug_bp list[ADAMDEBUG_BP_MAX];
        const int n = adamdebug_breakpoint_list(t->debugger, list, ADAMDEBUG_BP_MAX);
        int id = -1;
        for (int i = 0; i < n && id < 0; ++i)
            if (list[i].kind == ADAMDEBUG_BP_OUT && list[i].start == 0xA0 && list[i].end == 0xBF &&
                std::strcmp(list[i].condition, cond) == 0)
                id = list[i].id;
        if (id < 0) {
            char err[128];
            id = adamdebug_breakpoint_add(t->debugger, ADAMDEBUG_BP_OUT, 0xA0, 0xBF, cond, err, sizeof err);
        }
        // Returns the first breakpoint id found or added, or -1 when every add failed.
        if (first < 0 && id >= 0) first = id;
    }
    return first;
}

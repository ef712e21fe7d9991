// Views of the video processor's state: the table layout the registers select,
// one line of text per register, the status line, a full report, a hex dump
// of video RAM, the four pictures (the screen decoded from the name table,
// the 256 patterns, the 32 sprite patterns, the palette) and the parser of
// the "poke" lines that write video RAM.
//
// Every function is a pure function of an adamvdp_snapshot: no locks, no
// globals, no allocation. The caller chooses where the snapshot comes from
// (the live machine, a captured frame, or a frame's registers on one line).
// Pictures are 4-byte pixels in the byte order red, green, blue, alpha,
// row-major, top row first. Text builders append with truncation, always
// terminate the buffer and return the number of characters stored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "debugger/inspect.h"  // adamvdp_snapshot: video RAM, R0-R7, status, address counter, palette

enum : int {
    ADAMVDP_GRAPHICS1 = 0,
    ADAMVDP_GRAPHICS2 = 1,
    ADAMVDP_MULTICOLOR = 2,
    ADAMVDP_TEXT = 3,
    ADAMVDP_UNDEFINED = 4,
};

struct adamvdp_tables {
    int mode;
    const char* mode_name;
    uint16_t name_base, name_size, name_mask;
    uint16_t color_base, color_size, color_mask;
    uint16_t pattern_base, pattern_size, pattern_mask;
    uint16_t sat_base, sat_size, sat_mask;
    uint16_t spt_base, spt_size, spt_mask;
    int display_on, irq_enable, vram_16k, extvid, sprites_16, sprites_magnified;
    uint8_t backdrop, text_fg;
};

// One sprite of the sprite sheet: y, x, pattern as drawn, colour, early clock.
struct adamvdp_sprite {
    int y, x, pattern, colour, early_clock;
};

// The hexadecimal digits in a 3 x 5 font: five rows a glyph, top first,
// bit 2 the left column.
extern const uint8_t digit_font[16][5];

adamvdp_tables* adamvdp_get_tables(const adamvdp_snapshot* s, adamvdp_tables* out);
const char* adamvdp_color_name(int index);
const char* adamvdp_register_name(int index);

int adamvdp_describe_register(const adamvdp_snapshot* s, int reg, char* buf, size_t size);
int adamvdp_describe_status(const adamvdp_snapshot* s, char* buf, size_t size);
int adamvdp_format_state(const adamvdp_snapshot* s, char* buf, size_t size);
int adamvdp_format_hex(const uint8_t* vram, int start, int rows, char* buf, size_t size);

// Parses "addr[:] [bytes]"; returns the number of bytes, 0 for an address
// alone, or -1 for a malformed line or more bytes than `capacity`.
int adamvdp_parse_poke(const char* text, uint16_t* address, uint8_t* bytes, int capacity);

// 256 x 192
void adamvdp_render_nametable(const adamvdp_snapshot* s, uint8_t* out);
// 256 x 64; the bank chooses the third of a Graphics II pattern table.
void adamvdp_render_patterns(const adamvdp_snapshot* s, int bank, uint8_t* out);
// 128 x 64; `sprites` (optional) receives 32 records.
void adamvdp_render_sprites(const adamvdp_snapshot* s, uint8_t* out, adamvdp_sprite* sprites);
// 320 x 80
void adamvdp_render_palette(const adamvdp_snapshot* s, uint8_t* out);

// Helpers shared with the video tab.
int adamvdp_mode(const uint8_t* regs);  // 0-4 as adamvdp_get_tables
uint8_t adamvdp_backdrop(const uint8_t* regs);  // R7 & 15, or 1 when 0
void adamvdp_rgb(uint16_t rgb565, uint8_t* r, uint8_t* g, uint8_t* b);

// The video tab: the toolkit-free model behind the debugger's video page and
// the console's `video` command. A tab keeps the user's choices (view,
// source, section, overlays, zoom, pattern bank, dump address, viewport),
// pulls the newest frame capture (or a snapshot of the stopped machine) and
// on each refresh rebuilds only what changed: the picture with its zoom and
// overlays, the status line, the register table, the colour swatches, the
// line bands, the timing table, and the hover and pin reports that explain a
// pixel down to the video RAM bytes that made it.
//
// A tab is used by one thread at a time; it reaches shared data only through
// the capture (debugger/vidcap.h) and the debugger's own calls.
#pragma once

#include <cstddef>
#include <cstdint>

struct adamdebug;
struct adamvid_tab;
struct adam_host_capture;

enum : int { ADAMVID_VIEW_DISPLAY = 0, ADAMVID_VIEW_DECODED = 1, ADAMVID_VIEW_BEAM = 2, ADAMVID_VIEW_VALUES = 3 };
enum : int { ADAMVID_SOURCE_SCREEN = 0, ADAMVID_SOURCE_PATTERNS = 1, ADAMVID_SOURCE_SPRITES = 2, ADAMVID_SOURCE_PALETTE = 3 };
enum : int {
    ADAMVID_SECTION_PIXEL = 0,
    ADAMVID_SECTION_REGISTERS = 1,
    ADAMVID_SECTION_COLOURS = 2,
    ADAMVID_SECTION_LINES = 3,
    ADAMVID_SECTION_TIMING = 4,
    ADAMVID_SECTION_VRAM = 5,
};
enum : int {
    ADAMVID_OVERLAY_GRID = 1,
    ADAMVID_OVERLAY_SPRITES = 2,
    ADAMVID_OVERLAY_BORDER = 4,
    ADAMVID_OVERLAY_BEAM = 8,
    ADAMVID_OVERLAY_HEAT = 16,
    ADAMVID_OVERLAY_SPLITS = 32,
};
// Picture kinds.
enum : int {
    ADAMVID_PIC_DISPLAY = 0,
    ADAMVID_PIC_SCREEN = 1,
    ADAMVID_PIC_VALUES = 2,
    ADAMVID_PIC_PATTERNS = 3,
    ADAMVID_PIC_SPRITES = 4,
    ADAMVID_PIC_PALETTE = 5,
};
// Refresh result bits.
enum : int { ADAMVID_REBUILT = 1, ADAMVID_TEXTS = 2, ADAMVID_NO_PICTURE = 4 };

struct adamvid_overlay {
    int bit;
    const char* key;
    const char* name;
};

// Pixel provenance: where one point of the picture came from.
enum : int {
    ADAMVID_PX_BACKDROP = 1,
    ADAMVID_PX_TILE = 2,
    ADAMVID_PX_SPRITE = 3,
    ADAMVID_PX_PATTERN = 4,
    ADAMVID_PX_PALETTE = 5,
    ADAMVID_PX_VALUE = 6,
};
struct adamvid_source {
    int start, end;
    int type;  // 0 video RAM bytes start..end, 1 register `start`
};
struct adamvid_pixel {
    int valid;
    int x, y;
    int kind;
    int box_x, box_y, box_w, box_h;
    int vdp_x, line;
    int colour;
    int entry;
    int value;
    int sprite;
    uint32_t sprites_under;
    int vram_address;
    int source_count;
    adamvid_source sources[3];
    uint32_t argb;
    char text[640];
};

struct adamvid_box {
    int x, y, w, h;
};

struct adamvid_reg_row {
    char name[4];
    char value[4];
    char meaning[200];
    int age;
    int writes;
    int first_line;
};
struct adamvid_swatch {
    int index;
    char label[40];
    uint32_t argb;
    long count;
    char role[48];
    int selected;
};
struct adamvid_line_row {
    int first, last, frame_line;
    char mode[24];
    uint16_t name_base, pattern_base, color_base, sat_base, spt_base;
    int backdrop;
    int changed;
    char description[256];
};
struct adamvid_timing_row {
    char text[112];  // label, a tab, the value
};

adamvid_tab* adamvid_tab_new(adamdebug* d);
void adamvid_tab_free(adamvid_tab* t);

void adamvid_tab_set_view(adamvid_tab* t, int view);
int adamvid_tab_view(const adamvid_tab* t);
void adamvid_tab_set_source(adamvid_tab* t, int source);
int adamvid_tab_source(const adamvid_tab* t);
void adamvid_tab_set_overlays(adamvid_tab* t, int bits);
int adamvid_tab_overlays(const adamvid_tab* t);
void adamvid_tab_set_zoom(adamvid_tab* t, int zoom);
int adamvid_tab_zoom(const adamvid_tab* t);
void adamvid_tab_set_bank(adamvid_tab* t, int bank);
int adamvid_tab_bank(const adamvid_tab* t);
void adamvid_tab_set_vram_base(adamvid_tab* t, int address);
int adamvid_tab_vram_base(const adamvid_tab* t);
void adamvid_tab_set_viewport(adamvid_tab* t, int width, int height);
int adamvid_tab_env_section(const adamvid_tab* t);

void adamvid_tab_feed(adamvid_tab* t, const adam_host_capture* cap, int stopped);
int adamvid_tab_refresh(adamvid_tab* t, int force);
const uint32_t* adamvid_tab_picture(const adamvid_tab* t, int* width, int* height);
// The unzoomed picture and its kind (for writing a view to a file).
const uint32_t* adamvid_tab_plain_picture(const adamvid_tab* t, int* width, int* height, int* kind);
const char* adamvid_tab_why(const adamvid_tab* t);
int adamvid_tab_effective_zoom(const adamvid_tab* t);

const char* adamvid_tab_status(const adamvid_tab* t);
const adamvid_reg_row* adamvid_tab_regs(const adamvid_tab* t, int* count);
const adamvid_swatch* adamvid_tab_swatches(const adamvid_tab* t, int* count);
const adamvid_line_row* adamvid_tab_lines(const adamvid_tab* t, int* count);
const adamvid_timing_row* adamvid_tab_timing(const adamvid_tab* t, int* count);
int adamvid_tab_beam_permille(const adamvid_tab* t);

int adamvid_tab_hover(adamvid_tab* t, int x, int y);
void adamvid_tab_pin(adamvid_tab* t, int x, int y);
void adamvid_tab_unpin(adamvid_tab* t);
const adamvid_pixel* adamvid_tab_pixel(const adamvid_tab* t);
int adamvid_tab_marks(const adamvid_tab* t, adamvid_box* hover, adamvid_box* pin);
int adamvid_tab_can_break(const adamvid_tab* t);
int adamvid_tab_break_on_pixel(adamvid_tab* t);

int adamvid_tab_text(adamvid_tab* t, int section, char* buf, size_t size);
int adamvid_tab_text_for(adamdebug* d, const char* section, char* buf, size_t size);
void adamvid_tab_register_console(adamdebug* d);
int adamvid_tab_poke(adamvid_tab* t, const char* line, char* msg, size_t size);

const adamvid_overlay* adamvid_overlays(int* count);
const int* adamvid_zooms(int* count);
const char* adamvid_view_name(int index);
const char* adamvid_view_key(int index);
const char* adamvid_source_name(int index);
const char* adamvid_source_key(int index);
const char* adamvid_section_name(int index);
const char* adamvid_section_key(int index);
int adamvid_section_from_name(const char* name);
// The colour names of the video tab (0-15; "" out of range).
const char* adamvid_colour_name(int index);

// The video tab's record and the pieces its files share. Not for use outside
// the tab's own files (vidtab*.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "debugger/vdpview.h"
#include "debugger/vidcap.h"
#include "debugger/vidtab.h"

constexpr int VIDTAB_MAX_BANDS = 64;
constexpr int VIDTAB_MAX_TIMING = 20;
constexpr int VIDTAB_REG_AGE_MAX = 12;
constexpr int VIDTAB_NAME_AGE_MAX = 24;

// Display lines with the same eight registers.
struct vidtab_band {
    int first, last;
    uint8_t regs[8];
    int changed;
};

struct adamvid_tab {
    adamdebug* debugger = nullptr;

    // Settings.
    int view = 0, source = 0, zoom = 0;
    int viewport_w = 256, viewport_h = 212;
    int bank = 0;
    int overlays = ADAMVID_OVERLAY_SPRITES;
    int env_section = 0;
    int vram_base = 0;
    bool dirty = true;

    // Data.
    std::unique_ptr<adam_host_capture> work, pull;
    std::unique_ptr<adamvdp_snapshot> snap;
    int mode = 0;  // 0-3 as adamvdp_tables
    bool undefined_mode = false;
    char mode_text[48] = "";
    uint64_t pulled_gen = 0, copied_gen = 0;
    uint32_t debugger_gen = 0;
    bool force_snapshot = false, holds_snapshot = false;
    bool have_data = false, have_picture = false, stopped = false, fed = false;
    uint64_t hash_content = 0, hash_counters = 0;
    bool hashed = false;

    vidtab_band bands[VIDTAB_MAX_BANDS];
    int band_count = 0;

    uint8_t prev_regs[9] = {};
    int reg_age[9] = {};
    bool ages_ready = false;

    uint8_t name_copy[960] = {};
    int name_age[960] = {};
    int name_entries = 0, name_columns = 0, name_base = -1;
    bool names_ready = false;

    // Pictures: unscaled and scaled, buffers grow only.
    std::vector<uint32_t> plain;
    int plain_w = 0, plain_h = 0, plain_kind = -1;
    int values_cell = 8;
    std::vector<uint32_t> scaled;
    int scaled_w = 0, scaled_h = 0, eff_zoom = 1;
    bool picture_ok = false;

    // Texts and tables.
    char why[200] = "";
    char status[400] = "";
    adamvid_reg_row regs[9] = {};
    adamvid_swatch swatches[16] = {};
    adamvid_line_row lines[VIDTAB_MAX_BANDS] = {};
    int line_count = 0;
    adamvid_timing_row timing[VIDTAB_MAX_TIMING] = {};
    int timing_count = 0;
    int writes[9] = {};
    int first_change[9] = {};

    // Pointer.
    int hover_x = -1, hover_y = -1, pin_x = -1, pin_y = -1;
    adamvid_pixel hover{}, pinned{};
};

// The band that holds display line `line` (the last one when none does).
const vidtab_band& vidtab_band_of(const adamvid_tab* t, int line);

// Pictures (vidtab_picture.cpp): builds the picture, zoom and overlays.
void vidtab_build_picture(adamvid_tab* t);
// Sprite geometry shared by the overlays and provenance.
struct vidtab_sprite {
    int number;
    int y, x, pattern, colour, early;
    int x1, y1, size;
    bool past_end;
};
vidtab_sprite vidtab_sprite_at(const adamvdp_snapshot* s, int k);

// Provenance (vidtab_pixel.cpp): re-runs hover and pin after a rebuild.
void vidtab_update_pointer(adamvid_tab* t);

// Texts and tables (vidtab_text.cpp).
void vidtab_build_status(adamvid_tab* t);
void vidtab_build_timing(adamvid_tab* t);
void vidtab_build_tables(adamvid_tab* t);

// The video tab: settings, pulling captures and stopped snapshots, line
// bands, change detection and the rebuild that follows a change.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "debugger/debugger.h"
#include "debugger/vidtab_internal.h"

namespace {

// Names and keys pair by index; the keys are what prefix_match compares.
const char* const k_view_names[4] = {"Display", "Decoded", "Beam", "Values"};
const char* const k_view_keys[4] = {"display", "decoded", "beam", "values"};
const char* const k_source_names[4] = {"Screen", "Patterns", "Sprites", "Palette"};
const char* const k_source_keys[4] = {"screen", "patterns", "sprites", "palette"};
const char* const k_section_names[6] = {"Pixel", "Registers", "Colours", "Lines", "Timing", "VRAM"};
const char* const k_section_keys[6] = {"pixel", "registers", "colours", "lines", "timing", "vram"};
// Zoom 0 stands for fitting the viewport; it is the only value under which a viewport change marks
// the tab dirty.
const int k_zooms[9] = {0, 1, 2, 3, 4, 6, 8, 12, 16};
const adamvid_overlay k_overlays[6] = {
    {ADAMVID_OVERLAY_GRID, "grid", "Tile grid"},         {ADAMVID_OVERLAY_SPRITES, "sprites", "Sprite boxes"},
    {ADAMVID_OVERLAY_BORDER, "border", "Border and blanking"}, {ADAMVID_OVERLAY_BEAM, "beam", "Beam"},
    {ADAMVID_OVERLAY_HEAT, "heat", "Recent writes"},     {ADAMVID_OVERLAY_SPLITS, "splits", "Register changes"},
};
const char* const k_colour_names[16] = {"Transparent", "Black",        "Medium green", "Light green",
                                        "Dark blue",   "Light blue",   "Dark red",     "Cyan",
                                        "Medium red",  "Light red",    "Dark yellow",  "Light yellow",
                                        "Dark green",  "Magenta",      "Grey",         "White"};
const char* const k_mode_texts[4] = {"Graphics I", "Graphics II", "Multicolor", "Text"};

// Set by no_machine; k_no_frame is used instead when data arrived without a picture.
constexpr char k_no_machine[] = "No machine is running, or no frame has been captured yet.";
constexpr char k_no_frame[] = "No frame has been published yet. Let the machine run for a moment.";

// The first key of which `value` is a case-insensitive prefix, or -1.
int prefix_match(const char* value, const char* const* keys, int count) {
    const size_t n = std::strlen(value);
    // An empty value would be a prefix of every key, so it matches none.
    if (n == 0) return -1;
    for (int k = 0; k < count; ++k)
        if (n <= std::strlen(keys[k]) && strncasecmp(value, keys[k], n) == 0) return k;
    return -1;
}

bool is_zoom(int z) {
    for (int v : k_zooms)
        if (v == z) return true;
    return false;
}

// Tokens split on commas and spaces; "none" clears what came before but later tokens still add, so
// "all,none,grid" leaves only the grid bit, and unknown tokens add nothing.
int overlays_from(const char* value) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s", value);  // at most the first 199 characters
    int bits = 0;
    for (char* tok = std::strtok(buf, ", "); tok; tok = std::strtok(nullptr, ", ")) {
        if (strcasecmp(tok, "all") == 0) bits |= 63;
        else if (strcasecmp(tok, "none") == 0) bits = 0;
        else
            for (const adamvid_overlay& o : k_overlays)
                if (strcasecmp(tok, o.key) == 0) bits |= o.bit;
    }
    return bits;
}

// View, source, zoom and section change only when the value parses; the overlays variable is
// always applied, so an empty or unrecognised list clears every overlay.
void read_environment(adamvid_tab* t) {
    if (const char* v = std::getenv("ADAM_DEBUGGER_VIDEO_VIEW"); v && *v) {
        const int k = prefix_match(v, k_view_keys, 4);
        if (k >= 0) t->view = k;
    }
    if (const char* v = std::getenv("ADAM_DEBUGGER_VIDEO_SOURCE"); v && *v) {
        const int k = prefix_match(v, k_source_keys, 4);
        if (k >= 0) t->source = k;
    }
    if (const char* v = std::getenv("ADAM_DEBUGGER_VIDEO_OVERLAYS")) t->overlays = overlays_from(v);
    if (const char* v = std::getenv("ADAM_DEBUGGER_VIDEO_ZOOM"); v && *v) {
        if (strcasecmp(v, "fit") == 0) {
            t->zoom = 0;
        } else {
            char* end = nullptr;
            const long z = std::strtol(v, &end, 10);
            // The whole string must be a listed zoom: "6" is taken, "5" and "6x" are not; zoom 0
            // comes only from "fit".
            if (end != v && *end == '\0' && z > 0 && is_zoom(static_cast<int>(z))) t->zoom = static_cast<int>(z);
        }
    }
    if (const char* v = std::getenv("ADAM_DEBUGGER_VIDEO_SECTION"); v && *v) {
        const int k = adamvid_section_from_name(v);
        if (k >= 0) t->env_section = k;
    }
}

// 64-bit FNV-1a.
struct fnv {
    uint64_t h = 0xCBF29CE484222325ull;
    void add(const void* data, size_t n) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t k = 0; k < n; ++k) h = (h ^ p[k]) * 0x100000001B3ull;
    }
    template <class T>
    void value(const T& v) {
        add(&v, sizeof v);
    }
};

// Fills the adamvdp_snapshot the renderers take; the latch and line logs stay in work.
void fill_snapshot(adamvid_tab* t) {
    const adam_host_capture& w = *t->work;
    adamvdp_snapshot& s = *t->snap;
    std::memcpy(s.vram, w.vram, sizeof s.vram);
    std::memcpy(s.regs, w.regs, sizeof s.regs);
    s.status = w.status;
    s.address = w.address;
    std::memcpy(s.palette, w.palette, sizeof s.palette);
}

void compute_mode(adamvid_tab* t) {
    const uint8_t* r = t->snap->regs;
    // M1 is R1 bit 4, M2 R1 bit 3 and M3 R0 bit 1, ranked in that order as
    // adamvdp_render_nametable ranks them; a lower-ranked bit also set makes the mode undefined,
    // so R1 = 0x18 reads as Text with M2=1.
    const int m1 = (r[1] >> 4) & 1, m2 = (r[1] >> 3) & 1, m3 = (r[0] >> 1) & 1;
    if (m1) {
        t->mode = ADAMVDP_TEXT;
        t->undefined_mode = m2 || m3;
    } else if (m2) {
        t->mode = ADAMVDP_MULTICOLOR;
        t->undefined_mode = m3;
    } else {
        t->mode = m3 ? ADAMVDP_GRAPHICS2 : ADAMVDP_GRAPHICS1;
        t->undefined_mode = false;
    }
    if (t->undefined_mode)
        std::snprintf(t->mode_text, sizeof t->mode_text, "%s (undefined: M1=%d M2=%d M3=%d)", k_mode_texts[t->mode], m1,
                      m2, m3);
    else std::snprintf(t->mode_text, sizeof t->mode_text, "%s", k_mode_texts[t->mode]);
}

void build_bands(adamvid_tab* t) {
    const adam_host_capture& w = *t->work;
    t->band_count = 0;
    for (int line = 0; line < 192; ++line) {
        const uint8_t* regs = w.line_log_complete ? w.frame_lines[line].regs : t->snap->regs;
        if (t->band_count > 0) {
            vidtab_band& last = t->bands[t->band_count - 1];
            // Once VIDTAB_MAX_BANDS exist, every later line joins the last band even when its
            // registers differ.
            if (std::memcmp(last.regs, regs, 8) == 0 || t->band_count == VIDTAB_MAX_BANDS) {
                last.last = line;
                continue;
            }
        }
        vidtab_band& b = t->bands[t->band_count];
        b.first = b.last = line;
        std::memcpy(b.regs, regs, 8);
        b.changed = 0;
        if (t->band_count > 0)
            for (int k = 0; k < 8; ++k) b.changed += t->bands[t->band_count - 1].regs[k] != regs[k];
        ++t->band_count;
    }
}

// After new data: the snapshot, the mode and the line bands.
void take_data(adamvid_tab* t) {
    t->have_data = true;
    t->have_picture = t->work->frame_picture_valid || t->work->live_picture_valid;
    fill_snapshot(t);
    compute_mode(t);
    build_bands(t);
}

void no_machine(adamvid_tab* t) {
    t->picture_ok = false;
    t->status[0] = '\0';
    // Clearing hashed makes the next successful refresh count as a content change and rebuild.
    t->hashed = false;
    std::snprintf(t->why, sizeof t->why, "%s", k_no_machine);
}

// Pulls the newest capture or takes a stopped snapshot; false when there is
// nothing to show (the no-machine message is then set).
bool get_data(adamvid_tab* t) {
    t->have_data = false;
    if (!adam_host_capture_running()) {
        no_machine(t);
        return false;
    }
    // pulled_gen moves only when a new generation is copied into pull; it returns to 0 only when
    // nothing was copied and pull has never held a capture.
    if (!adam_host_capture_get(t->pull.get(), &t->pulled_gen) && t->pull->generation == 0) t->pulled_gen = 0;
    t->stopped = t->debugger && adamdebug_is_stopped(t->debugger);
    bool snapshot = false;
    // Nothing published yet: a stopped machine can still be shown as it stands, a running one
    // cannot.
    if (t->pulled_gen == 0) {
        if (t->stopped) snapshot = true;
        else if (t->copied_gen == 0) {
            no_machine(t);
            return false;
        }
    } else if (t->pulled_gen != t->copied_gen) {
        std::memcpy(t->work.get(), t->pull.get(), sizeof *t->work);
        t->copied_gen = t->pulled_gen;
        t->holds_snapshot = false;
        snapshot = t->stopped;
    } else if (t->holds_snapshot && !t->stopped) {
        std::memcpy(t->work.get(), t->pull.get(), sizeof *t->work);
        t->holds_snapshot = false;
    } else if (t->stopped) {
        // Still stopped on the same generation: retake when forced, when the debugger's generation
        // has moved since the last snapshot, or when work holds a capture rather than a snapshot.
        snapshot = t->force_snapshot || adamdebug_generation(t->debugger) != t->debugger_gen || !t->holds_snapshot;
    }
    if (snapshot) {
        // adam_host_capture_fill returns 0 only without a core, which is reported as no machine.
        if (!adam_host_capture_fill(t->work.get())) {
            no_machine(t);
            return false;
        }
        t->debugger_gen = t->debugger ? adamdebug_generation(t->debugger) : 0;
        t->holds_snapshot = true;
        t->force_snapshot = false;
    }
    take_data(t);
    return true;
}

// content covers what the pictures and tables are built from; counters continues the same hash
// over frames, nmis and cycles, so a difference in counters alone means only those moved.
void hash_data(const adamvid_tab* t, uint64_t* content, uint64_t* counters) {
    const adam_host_capture& w = *t->work;
    fnv h;
    h.add(w.regs, sizeof w.regs);
    h.value(w.status);
    h.add(w.palette, sizeof w.palette);
    h.add(w.vram, sizeof w.vram);
    h.value(w.frame_picture_valid);
    h.value(w.live_picture_valid);
    // Pictures and the frame line log enter only while valid or complete, so stale bytes behind a
    // cleared flag cause no rebuild.
    if (w.frame_picture_valid) h.add(w.frame_picture, sizeof w.frame_picture);
    if (w.live_picture_valid) h.add(w.live_picture, sizeof w.live_picture);
    if (w.line_log_complete) h.add(w.frame_lines, sizeof w.frame_lines);
    h.value(w.beam_line);
    h.value(w.beam_tstate);
    h.value(w.snapshot_valid);
    h.value(t->have_picture);
    h.value(t->stopped);
    *content = h.h;
    h.value(w.frames);
    h.value(w.nmis);
    h.value(w.cycles);
    *counters = h.h;
}

void age_registers(adamvid_tab* t) {
    uint8_t now[9];
    std::memcpy(now, t->snap->regs, 8);
    now[8] = t->snap->status;
    // Nine slots, R0-R7 then the status; ages count rebuilds since the value last changed, capped
    // at VIDTAB_REG_AGE_MAX, and the first call sets every age to the cap so nothing looks freshly
    // written.
    for (int k = 0; k < 9; ++k) {
        if (!t->ages_ready) t->reg_age[k] = VIDTAB_REG_AGE_MAX;
        else if (now[k] == t->prev_regs[k]) t->reg_age[k] = std::min(t->reg_age[k] + 1, VIDTAB_REG_AGE_MAX);
        else t->reg_age[k] = 0;
    }
    std::memcpy(t->prev_regs, now, 9);
    t->ages_ready = true;
}

void count_writes(adamvid_tab* t) {
    for (int k = 0; k < 9; ++k) {
        t->writes[k] = 0;
        t->first_change[k] = -1;
    }
    const adam_host_capture& w = *t->work;
    if (!w.line_log_complete) return;
    for (int line = 1; line < ADAM_CAPTURE_LINES; ++line)
        for (int k = 0; k < 8; ++k)
            if (w.frame_lines[line].regs[k] != w.frame_lines[line - 1].regs[k]) {
                if (t->writes[k]++ == 0) t->first_change[k] = line;
            }
}

// Keeps a copy of the name table (960 entries in text mode, else 768) and an age per entry: a
// changed entry is set to VIDTAB_NAME_AGE_MAX and every other one decays by one per rebuild.
void age_names(adamvid_tab* t) {
    const bool text = t->mode == ADAMVDP_TEXT;
    const int entries = text ? 960 : 768, columns = text ? 40 : 32;
    const int base = (t->snap->regs[2] << 10) & 0x3C00;
    const bool same = entries == t->name_entries && columns == t->name_columns && base == t->name_base;
    uint8_t now[960];
    for (int k = 0; k < entries; ++k) now[k] = t->snap->vram[(base + k) & 0x3FFF];
    // A new base or layout makes the old copy incomparable, so all ages restart at 0.
    if (!same) {
        std::fill(std::begin(t->name_age), std::end(t->name_age), 0);
    } else {
        for (int k = 0; k < entries; ++k) {
            if (t->names_ready && now[k] != t->name_copy[k]) t->name_age[k] = VIDTAB_NAME_AGE_MAX;
            else if (t->name_age[k] > 0) --t->name_age[k];
        }
    }
    t->names_ready = true;
    t->name_entries = entries;
    t->name_columns = columns;
    t->name_base = base;
    std::memcpy(t->name_copy, now, static_cast<size_t>(entries));
}

int rebuild(adamvid_tab* t) {
    // Ages and counts advance once per rebuild, not per frame, so a settings change that marks the
    // tab dirty also ages them.
    age_registers(t);
    count_writes(t);
    age_names(t);
    t->dirty = false;
    t->why[0] = '\0';
    // picture_ok starts false, so the result carries ADAMVID_NO_PICTURE unless
    // vidtab_build_picture sets it.
    t->picture_ok = false;
    if (t->have_picture) vidtab_build_picture(t);
    else std::snprintf(t->why, sizeof t->why, "%s", k_no_frame);
    vidtab_build_status(t);
    vidtab_build_tables(t);
    vidtab_build_timing(t);
    vidtab_update_pointer(t);
    return t->picture_ok ? (ADAMVID_REBUILT | ADAMVID_TEXTS) : (ADAMVID_REBUILT | ADAMVID_TEXTS | ADAMVID_NO_PICTURE);
}

}  // namespace

// Linear search; a line outside every band, such as one past 191, gets the last band, and with no
// bands the first slot is returned as it stands.
const vidtab_band& vidtab_band_of(const adamvid_tab* t, int line) {
    for (int k = 0; k < t->band_count; ++k)
        if (t->bands[k].first <= line && line <= t->bands[k].last) return t->bands[k];
    return t->bands[t->band_count > 0 ? t->band_count - 1 : 0];
}

adamvid_tab* adamvid_tab_new(adamdebug* d) {
    adamvid_tab* t = new (std::nothrow) adamvid_tab;
    if (t == nullptr) return nullptr;
    // The three large records are allocated apart; any failure frees the tab and returns null.
    t->work.reset(new (std::nothrow) adam_host_capture{});
    t->pull.reset(new (std::nothrow) adam_host_capture{});
    t->snap.reset(new (std::nothrow) adamvdp_snapshot{});
    if (!t->work || !t->pull || !t->snap) {
        delete t;
        return nullptr;
    }
    t->debugger = d;
    read_environment(t);
    // Counts this tab as a capture consumer; the enable(0) in adamvid_tab_free takes the count
    // back.
    adam_host_capture_enable(1);
    return t;
}

void adamvid_tab_free(adamvid_tab* t) {
    if (t == nullptr) return;
    adam_host_capture_enable(0);
    delete t;
}

void adamvid_tab_set_view(adamvid_tab* t, int v) {
    // Setters ignore out-of-range and unchanged values and mark the tab dirty, so the next refresh
    // rebuilds even on unchanged data.
    if (t && v >= 0 && v <= 3 && v != t->view) {
        t->view = v;
        t->dirty = true;
    }
}
int adamvid_tab_view(const adamvid_tab* t) { return t ? t->view : 0; }

void adamvid_tab_set_source(adamvid_tab* t, int v) {
    if (t && v >= 0 && v <= 3 && v != t->source) {
        t->source = v;
        t->dirty = true;
    }
}
int adamvid_tab_source(const adamvid_tab* t) { return t ? t->source : 0; }

void adamvid_tab_set_overlays(adamvid_tab* t, int bits) {
    if (t && (bits & 63) != t->overlays) {
        t->overlays = bits & 63;
        t->dirty = true;
    }
}
int adamvid_tab_overlays(const adamvid_tab* t) { return t ? t->overlays : 0; }

void adamvid_tab_set_zoom(adamvid_tab* t, int z) {
    if (t && is_zoom(z) && z != t->zoom) {
        t->zoom = z;
        t->dirty = true;
    }
}
int adamvid_tab_zoom(const adamvid_tab* t) { return t ? t->zoom : 0; }

void adamvid_tab_set_bank(adamvid_tab* t, int b) {
    if (t && b >= 0 && b <= 2 && b != t->bank) {
        t->bank = b;
        t->dirty = true;
    }
}
int adamvid_tab_bank(const adamvid_tab* t) { return t ? t->bank : 0; }

void adamvid_tab_set_vram_base(adamvid_tab* t, int address) {
    // Kept 16-byte aligned within 16 KiB, so 0x4123 becomes 0x0120; no rebuild is requested.
    if (t) t->vram_base = address & 0x3FF0;
}
int adamvid_tab_vram_base(const adamvid_tab* t) { return t ? t->vram_base : 0; }

void adamvid_tab_set_viewport(adamvid_tab* t, int w, int h) {
    if (t == nullptr) return;
    // Sizes are clamped to at least 1; a change marks the tab dirty only in fit zoom.
    w = std::max(w, 1);
    h = std::max(h, 1);
    if (w == t->viewport_w && h == t->viewport_h) return;
    t->viewport_w = w;
    t->viewport_h = h;
    if (t->zoom == 0) t->dirty = true;
}

int adamvid_tab_env_section(const adamvid_tab* t) { return t ? t->env_section : 0; }

// Hands the tab a capture directly; once fed is set, refresh skips get_data and works from what
// was fed.
void adamvid_tab_feed(adamvid_tab* t, const adam_host_capture* cap, int stopped) {
    if (t == nullptr || cap == nullptr) return;
    std::memcpy(t->work.get(), cap, sizeof *t->work);
    t->fed = true;
    t->stopped = stopped != 0;
    t->holds_snapshot = cap->snapshot_valid != 0;
    take_data(t);
}

// Returns 0 when nothing changed, ADAMVID_TEXTS when only the counters moved and the status and
// timing texts were redone, and the rebuild's flags otherwise; when get_data finds nothing it
// returns the no-picture flags without calling rebuild.
int adamvid_tab_refresh(adamvid_tab* t, int force) {
    if (t == nullptr) return 0;
    if (!t->fed && !get_data(t)) return ADAMVID_REBUILT | ADAMVID_TEXTS | ADAMVID_NO_PICTURE;
    uint64_t content = 0, counters = 0;
    hash_data(t, &content, &counters);
    // Until hashed is set, and again after no_machine clears it, any hash counts as changed.
    const bool content_changed = !t->hashed || content != t->hash_content;
    const bool counters_changed = counters != t->hash_counters;
    t->hash_content = content;
    t->hash_counters = counters;
    t->hashed = true;
    if (force || t->dirty || content_changed) return rebuild(t);
    if (counters_changed) {
        vidtab_build_status(t);
        vidtab_build_timing(t);
        return ADAMVID_TEXTS;
    }
    return 0;
}

const uint32_t* adamvid_tab_picture(const adamvid_tab* t, int* width, int* height) {
    if (t == nullptr || !t->picture_ok) {
        if (width) *width = 0;
        if (height) *height = 0;
        return nullptr;
    }
    if (width) *width = t->scaled_w;
    if (height) *height = t->scaled_h;
    return t->scaled.data();
}

const uint32_t* adamvid_tab_plain_picture(const adamvid_tab* t, int* width, int* height, int* kind) {
    // Unlike adamvid_tab_picture, the out parameters are left untouched when there is no picture.
    if (t == nullptr || !t->picture_ok) return nullptr;
    if (width) *width = t->plain_w;
    if (height) *height = t->plain_h;
    if (kind) *kind = t->plain_kind;
    return t->plain.data();
}

const char* adamvid_tab_why(const adamvid_tab* t) { return t ? t->why : ""; }
int adamvid_tab_effective_zoom(const adamvid_tab* t) { return t ? t->eff_zoom : 1; }

const adamvid_overlay* adamvid_overlays(int* count) {
    if (count) *count = 6;
    return k_overlays;
}
const int* adamvid_zooms(int* count) {
    if (count) *count = 9;
    return k_zooms;
}
const char* adamvid_view_name(int i) { return i >= 0 && i < 4 ? k_view_names[i] : ""; }
const char* adamvid_view_key(int i) { return i >= 0 && i < 4 ? k_view_keys[i] : ""; }
const char* adamvid_source_name(int i) { return i >= 0 && i < 4 ? k_source_names[i] : ""; }
const char* adamvid_source_key(int i) { return i >= 0 && i < 4 ? k_source_keys[i] : ""; }
const char* adamvid_section_name(int i) { return i >= 0 && i < 6 ? k_section_names[i] : ""; }
const char* adamvid_section_key(int i) { return i >= 0 && i < 6 ? k_section_keys[i] : ""; }
const char* adamvid_colour_name(int i) { return i >= 0 && i < 16 ? k_colour_names[i] : ""; }

int adamvid_section_from_name(const char* name) {
    if (name == nullptr || *name == '\0') return -1;
    // "regs" is no prefix of "registers", so it is accepted as an alias before prefix matching.
    if (strcasecmp(name, "regs") == 0) return ADAMVID_SECTION_REGISTERS;
    return prefix_match(name, k_section_keys, 6);
}

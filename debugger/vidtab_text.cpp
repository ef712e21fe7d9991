// The video tab's tables and texts: the status line, the register rows with
// their write counts and ages, the colour swatches, the line bands, the
// timing table, the sections as plain text for the console, and the poke line.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "debugger/debugger.h"
#include "debugger/text_append.h"
#include "debugger/inspect.h"
#include "debugger/vidtab_internal.h"

namespace {

// Clock rate used to turn Z80 clock counts into the microsecond and millisecond figures in the
// timing table.
constexpr double k_cpu_mhz = 3.579545;
// Equals 262 lines times 228 clocks a line (262 × 228 = 59736), the two constants printed
// elsewhere in this file.
constexpr int k_frame_clocks = 59736;

const char* mode_name(int mode) {
    static const char* const k_names[4] = {"Graphics I", "Graphics II", "Multicolor", "Text"};
    // Masking with 3 keeps any mode value inside the four names, so an unexpected mode still
    // yields a name rather than reading past the table.
    return k_names[mode & 3];
}

// Picks the mode from one band's register copy by priority: R1 bit 4 wins over R1 bit 3, which
// wins over R0 bit 1; with none set the band is Graphics I.
int band_mode(const uint8_t* r) {
    if (r[1] & 0x10) return ADAMVDP_TEXT;
    if (r[1] & 0x08) return ADAMVDP_MULTICOLOR;
    if (r[0] & 0x02) return ADAMVDP_GRAPHICS2;
    return ADAMVDP_GRAPHICS1;
}

uint32_t palette_argb(const adamvdp_snapshot* s, int index) {
    uint8_t r, g, b;
    // The index is masked to 0-15, so any int selects one of the 16 palette entries.
    adamvdp_rgb(s->palette[index & 15], &r, &g, &b);
    // Packs the colour as opaque ARGB with alpha 0xFF; build_swatches strips the alpha again when
    // matching pixels.
    return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

bool running(const adamvid_tab* t) { return !t->stopped; }

void add_timing(adamvid_tab* t, const char* label, const char* value) {
    // Rows beyond VIDTAB_MAX_TIMING are dropped silently, so the table never overflows but can
    // lose its last rows.
    if (t->timing_count >= VIDTAB_MAX_TIMING) return;
    text_append out(t->timing[t->timing_count++].text, sizeof t->timing[0].text);
    // Label and value are joined by a tab; adamvid_tab_text splits each row at its first tab to
    // print "label: value".
    out.add("%s\t%s", label, value);
}

int live_records(const adam_host_capture& w) {
    int n = 0;
    // Adds the valid flag of each record, counting only the lines of the frame in progress that
    // have been recorded.
    for (const adam_line_record& r : w.live_lines) n += r.valid;
    return n;
}

void build_regs(adamvid_tab* t) {
    const adamvdp_snapshot* s = t->snap.get();
    char line[160];
    // Nine rows: k 0-7 are the write registers R0-R7 and k 8 is the status register, which has no
    // register number.
    for (int k = 0; k < 9; ++k) {
        adamvid_reg_row& row = t->regs[k];
        if (k < 8) {
            std::snprintf(row.name, sizeof row.name, "R%d", k);
            std::snprintf(row.value, sizeof row.value, "%02X", s->regs[k]);
            adamvdp_describe_register(s, k, line, sizeof line);
            std::snprintf(row.meaning, sizeof row.meaning, "%s: %s", adamvdp_register_name(k), line);
        } else {
            std::snprintf(row.name, sizeof row.name, "ST");
            std::snprintf(row.value, sizeof row.value, "%02X", s->status);
            adamvdp_describe_status(s, line, sizeof line);
            std::snprintf(row.meaning, sizeof row.meaning, "Status (read-only): %s", line);
        }
        // Age, write count and first changed line come from per-register arrays filled before this
        // call, indexed the same way, with the status at 8.
        row.age = t->reg_age[k];
        row.writes = t->writes[k];
        row.first_line = t->first_change[k];
    }
}

void build_swatches(adamvid_tab* t) {
    const adamvdp_snapshot* s = t->snap.get();
    const adam_host_capture& w = *t->work;
    long counts[16] = {};
    // Prefers the completed frame's picture, falls back to the live one, and leaves the counts at
    // zero when neither is valid.
    const uint32_t* pic = w.frame_picture_valid ? w.frame_picture : (w.live_picture_valid ? w.live_picture : nullptr);
    if (pic) {
        uint32_t pal[16];
        // Alpha is stripped from both the palette and the pixels so only the 24-bit colour is
        // compared.
        for (int k = 0; k < 16; ++k) pal[k] = palette_argb(s, k) & 0xFFFFFF;
        for (int p = 0; p < ADAM_CAPTURE_WIDTH * ADAM_CAPTURE_HEIGHT; ++p) {
            const uint32_t c = pic[p] & 0xFFFFFF;
            // Matching starts at index 1, so colour 0 never gains a count; when two palette
            // entries share a colour the lower index takes the pixel.
            for (int k = 1; k < 16; ++k)
                if (c == pal[k]) {
                    ++counts[k];
                    break;
                }
        }
    }
    const adamvid_pixel* px = adamvid_tab_pixel(t);
    for (int k = 0; k < 16; ++k) {
        adamvid_swatch& sw = t->swatches[k];
        sw.index = k;
        std::snprintf(sw.label, sizeof sw.label, "%s (%d)", adamvid_colour_name(k), k);
        sw.argb = palette_argb(s, k);
        sw.count = counts[k];
        sw.role[0] = '\0';
        // Marks the swatch whose colour matches the pixel under the pointer, if there is one.
        sw.selected = px && px->colour == k;
    }
    const uint8_t r7 = s->regs[7];
    const int backdrop = adamvdp_backdrop(s->regs);
    // Outside text mode only the backdrop gets a role; in text mode the foreground comes from R7's
    // high nibble, so R7 = $F4 gives swatch 15 the foreground role.
    if (t->mode != ADAMVDP_TEXT) {
        std::snprintf(t->swatches[backdrop].role, sizeof t->swatches[0].role, "backdrop (R7)");
    } else {
        const int fg = r7 >> 4;
        std::snprintf(t->swatches[fg].role, sizeof t->swatches[0].role, "text foreground (R7)");
        // When the backdrop equals the foreground, the swatch keeps only the foreground role.
        if (backdrop != fg)
            std::snprintf(t->swatches[backdrop].role, sizeof t->swatches[0].role, "backdrop, text background (R7)");
    }
    // Swatch 0 is labelled transparent only if no backdrop or foreground role was written to it
    // above.
    if (t->swatches[0].role[0] == '\0')
        std::snprintf(t->swatches[0].role, sizeof t->swatches[0].role, "transparent (shows the backdrop)");
}

void build_lines(adamvid_tab* t) {
    // Rebuilt from scratch on each call, one row for each band of lines that share a register set.
    t->line_count = 0;
    for (int k = 0; k < t->band_count; ++k) {
        const vidtab_band& b = t->bands[k];
        adamvid_line_row& row = t->lines[t->line_count++];
        const uint8_t* r = b.regs;
        const int mode = band_mode(r);
        row.first = b.first;
        row.last = b.last;
        row.frame_line = b.first;
        std::snprintf(row.mode, sizeof row.mode, "%s", mode_name(mode));
        // Name table base from R2's low four bits: R2 = $06 gives $06 << 10 = $1800.
        row.name_base = static_cast<uint16_t>((r[2] << 10) & 0x3C00);
        // Sprite attribute base from R5 in 128-byte steps: R5 = $36 gives $1B00.
        row.sat_base = static_cast<uint16_t>((r[5] << 7) & 0x3F80);
        // Sprite pattern base from R6 in 2 KB steps: R6 = $07 gives $3800.
        row.spt_base = static_cast<uint16_t>((r[6] << 11) & 0x3800);
        if (mode == ADAMVDP_GRAPHICS2) {
            // In Graphics II each table sits at $0000 or $2000: R4 bit 2 and R3 bit 7 both shift
            // to bit 13.
            row.pattern_base = static_cast<uint16_t>((r[4] << 11) & 0x2000);
            row.color_base = static_cast<uint16_t>((r[3] << 6) & 0x2000);
        } else {
            row.pattern_base = static_cast<uint16_t>((r[4] << 11) & 0x3800);
            row.color_base = mode == ADAMVDP_GRAPHICS1 ? static_cast<uint16_t>(r[3] * 64) : 0;
        }
        row.backdrop = adamvdp_backdrop(r);
        row.changed = b.changed;
        char tables[120];
        // Multicolour reports the pattern base as colour blocks, and text mode omits colours and
        // sprites.
        if (mode == ADAMVDP_MULTICOLOR)
            std::snprintf(tables, sizeof tables, "names $%04X, colour blocks $%04X, sprites $%04X/$%04X",
                          row.name_base, row.pattern_base, row.sat_base, row.spt_base);
        else if (mode == ADAMVDP_TEXT)
            std::snprintf(tables, sizeof tables, "names $%04X, patterns $%04X, no sprites", row.name_base,
                          row.pattern_base);
        else
            std::snprintf(tables, sizeof tables, "names $%04X, patterns $%04X, colours $%04X, sprites $%04X/$%04X",
                          row.name_base, row.pattern_base, row.color_base, row.sat_base, row.spt_base);
        char changed[48] = "";
        // The changed note appears only for bands where registers changed, with the plural chosen
        // from the count.
        if (b.changed > 0)
            std::snprintf(changed, sizeof changed, " [%d register%s changed here]", b.changed, b.changed == 1 ? "" : "s");
        // R1 bit 6 clear adds the blanked note, matching the BLANKED test in the status and timing
        // code.
        std::snprintf(row.description, sizeof row.description, "lines %d-%d: %s%s, %s, backdrop %d%s", b.first, b.last,
                      mode_name(mode), (r[1] & 0x40) ? "" : " (display blanked)", tables, row.backdrop, changed);
    }
}

}  // namespace

// Reads t->mode_text, the register snapshot and the capture, so these must be filled before the
// status is built.
void vidtab_build_status(adamvid_tab* t) {
    const uint8_t* r = t->snap->regs;
    const adam_host_capture& w = *t->work;
    text_append out(t->status, sizeof t->status);
    out.add("%s, %d lines, NTSC %d Hz, display %s", t->mode_text, 192, 60, (r[1] & 0x40) ? "on" : "BLANKED");
    if (r[1] & 0x10) out.add(", no sprites");
    else out.add(", sprites %s%s", (r[1] & 0x02) ? "16x16" : "8x8", (r[1] & 0x01) ? " magnified" : "");
    out.add("\n");
    // A running machine shows only the frame count and line log state; the beam position appears
    // only when stopped and known.
    if (running(t)) {
        out.add("Running; frame %llu, %s", static_cast<unsigned long long>(w.frames),
                w.line_log_complete ? "the line log is recorded" : "waiting for a frame's line log");
    } else {
        out.add("Stopped; %llu frames complete", static_cast<unsigned long long>(w.frames));
        if (w.beam_line >= 0)
            out.add("; beam at line %d of %d, T-state %d of %d", w.beam_line, 262, w.beam_tstate, 228);
    }
}

void vidtab_build_timing(adamvid_tab* t) {
    const adam_host_capture& w = *t->work;
    const uint8_t* r = t->snap->regs;
    char v[112];
    // Resets the row count so each build replaces the previous table instead of appending.
    t->timing_count = 0;
    std::snprintf(v, sizeof v, "NTSC, 59.92 Hz, %d lines a frame", 262);
    add_timing(t, "Standard", v);
    // 228 / 3.579545 ≈ 63.7 us a line.
    std::snprintf(v, sizeof v, "%d Z80 clocks at %.6f MHz = %.1f us", 228, k_cpu_mhz, 228 / k_cpu_mhz);
    add_timing(t, "Line", v);
    // Divides by clocks per millisecond: 59736 / 3579.545 ≈ 16.69 ms.
    std::snprintf(v, sizeof v, "%d Z80 clocks = %.2f ms", k_frame_clocks, k_frame_clocks / 3579.545);
    add_timing(t, "Frame", v);
    std::snprintf(v, sizeof v,
                  "lines 0-%d of the frame (R1 display %s); the picture adds %d border rows above and below", 191,
                  (r[1] & 0x40) ? "on" : "BLANKED", 10);
    add_timing(t, "Display", v);
    std::snprintf(v, sizeof v, "status F is set and the NMI is taken before line %d (R1 IE %s)", 192,
                  (r[1] & 0x20) ? "on: the NMI will fire" : "off: no NMI");
    add_timing(t, "Vertical blank", v);
    std::snprintf(v, sizeof v, "%s%s", w.line_log_complete ? "frame " : "",
                  w.line_log_complete ? "recorded line by line" : "none yet");
    add_timing(t, "Line log", v);
    if (w.line_log_complete) {
        std::snprintf(v, sizeof v, "%llu (a register write shows from the line it lands on)",
                      static_cast<unsigned long long>(w.logged_frame));
        add_timing(t, "Logged frame", v);
    }
    // While running, the beam row is a placeholder and the counters below are not listed, since
    // they would be stale.
    if (running(t)) {
        add_timing(t, "Beam", "(stopped only)");
        return;
    }
    std::snprintf(v, sizeof v, "%d lines recorded so far", live_records(w));
    add_timing(t, "Frame in progress", v);
    std::snprintf(v, sizeof v, "%llu VBlank NMIs since power-on", static_cast<unsigned long long>(w.nmis));
    add_timing(t, "NMIs", v);
    std::snprintf(v, sizeof v, "%llu Z80 clocks since power-on", static_cast<unsigned long long>(w.cycles));
    add_timing(t, "Cycles", v);
    // A negative beam line means the position is unknown.
    if (w.beam_line < 0) std::snprintf(v, sizeof v, "unknown");
    else
        std::snprintf(v, sizeof v, "line %d (%s), T-state %d of %d", w.beam_line,
                      w.beam_line < 192 ? "display" : "blanking", w.beam_tstate, 228);
    add_timing(t, "Beam", v);
}

// Order matters only in that each builder reads state filled by the refresh, not the other
// builders' output.
void vidtab_build_tables(adamvid_tab* t) {
    build_regs(t);
    build_swatches(t);
    build_lines(t);
}

const char* adamvid_tab_status(const adamvid_tab* t) { return t ? t->status : ""; }

const adamvid_reg_row* adamvid_tab_regs(const adamvid_tab* t, int* count) {
    // A null tab reports zero rows and returns null, so callers may pass a tab that failed to
    // allocate.
    if (count) *count = t ? 9 : 0;
    return t ? t->regs : nullptr;
}

const adamvid_swatch* adamvid_tab_swatches(const adamvid_tab* t, int* count) {
    if (count) *count = t ? 16 : 0;
    return t ? t->swatches : nullptr;
}

const adamvid_line_row* adamvid_tab_lines(const adamvid_tab* t, int* count) {
    if (count) *count = t ? t->line_count : 0;
    return t ? t->lines : nullptr;
}

const adamvid_timing_row* adamvid_tab_timing(const adamvid_tab* t, int* count) {
    if (count) *count = t ? t->timing_count : 0;
    return t ? t->timing : nullptr;
}

int adamvid_tab_beam_permille(const adamvid_tab* t) {
    if (t == nullptr || !t->stopped || t->work->beam_line < 0) return 0;
    return std::min(t->work->beam_line * 1000 / 262, 1000);
}

int adamvid_tab_text(adamvid_tab* t, int section, char* buf, size_t size) {
    text_append out(buf, size);
    if (t == nullptr) return 0;
    switch (section) {
    case ADAMVID_SECTION_PIXEL: {
        const adamvid_pixel* p = adamvid_tab_pixel(t);
        out.add("%s", p ? p->text : "No pixel under the pointer.\n");
        break;
    }
    case ADAMVID_SECTION_REGISTERS:
        out.add("%s\n", t->status);
        for (const adamvid_reg_row& r : t->regs) {
            out.add("%-4s %-4s %s", r.name, r.value, r.meaning);
            // A register written during the frame shows its write count; otherwise a change within
            // the last 11 refreshes shows its age.
            if (r.writes > 0)
                out.add("  [changed %d time%s down the frame, first at line %d]", r.writes, r.writes == 1 ? "" : "s",
                        r.first_line);
            else if (r.age <= 11)
                out.add("  [changed %d refresh%s ago]", r.age, r.age == 1 ? "" : "es");
            out.add("\n");
        }
        break;
    case ADAMVID_SECTION_COLOURS:
        for (const adamvid_swatch& s : t->swatches)
            out.add("%2d %-20s %06X  %ld px%s%s\n", s.index, s.label, s.argb & 0xFFFFFF, s.count,
                    s.role[0] ? "  " : "", s.role);
        break;
    case ADAMVID_SECTION_LINES:
        for (int k = 0; k < t->line_count; ++k) out.add("%s\n", t->lines[k].description);
        break;
    case ADAMVID_SECTION_TIMING:
        for (int k = 0; k < t->timing_count; ++k) {
            const char* text = t->timing[k].text;
            const char* tab = std::strchr(text, '\t');
            // A row without a tab prints whole, followed by ": " and nothing.
            const int n = tab ? static_cast<int>(tab - text) : static_cast<int>(std::strlen(text));
            out.add("%.*s: %s\n", n, text, tab ? tab + 1 : "");
        }
        break;
    case ADAMVID_SECTION_VRAM:
        // The hex dump is written only when at least one character and a terminator still fit, and
        // its returned length extends out.len.
        if (out.len + 1 < size) out.len += adamvdp_format_hex(t->snap->vram, t->vram_base, 16, buf + out.len, size - out.len);
        break;
    default:
        break;
    }
    return out.count();
}

int adamvid_tab_text_for(adamdebug* d, const char* section, char* buf, size_t size) {
    text_append out(buf, size);
    int sec = ADAMVID_SECTION_REGISTERS;
    // A null or empty section name selects the registers section.
    if (section && *section) {
        sec = adamvid_section_from_name(section);
        if (sec < 0) {
            out.add("unknown section \"%s\" (pixel, registers, colours, lines, timing, vram)\n", section);
            return out.count();
        }
    }
    // Builds a temporary tab for this one request, freed before returning.
    adamvid_tab* t = adamvid_tab_new(d);
    if (t == nullptr) {
        out.add("out of memory\n");
        return out.count();
    }
    using clock = std::chrono::steady_clock;
    const auto pause = std::chrono::milliseconds(20);
    int tries = 0;
    clock::time_point data_since{};
    for (;;) {
        // Polls every 20 ms: without data it gives up after 30 tries; with data it stops once the
        // machine is stopped, the line log is complete, or 200 ms have passed since data first
        // appeared.
        const int rc = adamvid_tab_refresh(t, 1);
        if (!t->have_data || (rc & ADAMVID_NO_PICTURE)) {
            if (++tries >= 30) break;
        } else {
            // The default time point marks that no data has been seen yet, so the 200 ms wait
            // counts from the first refresh that had data.
            if (data_since == clock::time_point{}) data_since = clock::now();
            if (t->stopped || t->work->line_log_complete || clock::now() - data_since >= std::chrono::milliseconds(200))
                break;
        }
        std::this_thread::sleep_for(pause);
    }
    if (!t->have_data) out.add("No machine is running, or no frame has been captured yet.\n");
    else if (out.len + 1 < size) out.len += adamvid_tab_text(t, sec, buf + out.len, size - out.len);
    adamvid_tab_free(t);
    return out.count();
}

namespace {

adamdebug* s_console_debugger = nullptr;
// One shared buffer: each console request overwrites the text of the previous one.
char s_console_text[8192];

const char* console_text(const char* section) {
    // Returns null when nothing was written, so the console gets null rather than an empty string.
    if (adamvid_tab_text_for(s_console_debugger, section, s_console_text, sizeof s_console_text) <= 0) return nullptr;
    return s_console_text;
}

}  // namespace

void adamvid_tab_register_console(adamdebug* d) {
    s_console_debugger = d;
    // Passing null clears both the debugger and the console hook.
    adamdebug_set_video_text(d ? console_text : nullptr);
}

int adamvid_tab_poke(adamvid_tab* t, const char* line, char* msg, size_t size) {
    text_append out(msg, size);
    uint16_t address = 0;
    uint8_t bytes[256];
    // A negative result means the line is not a poke, zero means an address only, and a positive
    // result is the number of bytes to write.
    const int n = adamvdp_parse_poke(line, &address, bytes, 256);
    if (n < 0) {
        out.add("Not a poke line. Use an address, then optionally \":\" and hex bytes (1800: 41 42).");
        return -1;
    }
    if (n == 0) {
        // An address alone just moves the dump start, aligned down to 16 and kept below $4000:
        // $1805 gives $1800.
        if (t) t->vram_base = address & 0x3FF0;
        return 0;
    }
    if (t == nullptr || t->debugger == nullptr) {
        out.add("No debugger to write through.");
        return -1;
    }
    // A short write means the machine is running; nothing is changed on the tab in that case.
    if (adamdebug_vdp_write(t->debugger, address, bytes, n) != n) {
        out.add("The machine is running: stop it to write video memory.");
        return -1;
    }
    // Forces a new snapshot and a rebuild so the written bytes appear on the next refresh.
    t->force_snapshot = true;
    t->dirty = true;
    t->vram_base = address & 0x3FF0;
    return n;
}

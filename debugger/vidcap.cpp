// Video capture between the emulation thread and the video tab.
#include "debugger/vidcap.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "core/adamcore.h"
#include "core/debug.h"
#include "core/tms9928a.h"

namespace {

std::mutex s_cap_lock;
adamcore* s_core = nullptr;
std::unique_ptr<adam_host_capture> s_cap;
std::atomic<int> s_cap_want{0};
// Read without the lock by the per-frame fast path; written under it.
std::atomic<bool> s_lc_applied{false};

// RGB565 frame buffer to 0x00RRGGBB words.
void convert_picture(adamcore* core, uint32_t* out) {
    const uint16_t* fb = adamcore_framebuffer(core, nullptr, nullptr);
    for (int k = 0; k < ADAM_CAPTURE_WIDTH * ADAM_CAPTURE_HEIGHT; ++k) {
        const unsigned c = fb[k];
        const unsigned r5 = c >> 11, g6 = (c >> 5) & 63, b5 = c & 31;
        const unsigned r8 = r5 << 3 | r5 >> 2, g8 = g6 << 2 | g6 >> 4, b8 = b5 << 3 | b5 >> 2;
        out[k] = r8 << 16 | g8 << 8 | b8;
    }
}

void copy_state(adamcore* core, adam_host_capture* out) {
    adamcore_vdp_state(core, out->regs, &out->status, &out->address);
    out->latch = adamcore_vdp_latch_state(core);
    std::memcpy(out->palette, adamcore_palette565(core), sizeof out->palette);
    std::memcpy(out->vram, adamcore_vdp_vram(core)->vram, sizeof out->vram);
}

// Copies the core's line log; a record is valid when the core logged the
// line during the frame whose stamp (frame number + 1) is `stamp`.
int copy_lines(adamcore* core, adam_line_record* lines, uint64_t stamp) {
    int valid = 0;
    for (int line = 0; line < ADAM_CAPTURE_LINES; ++line) {
        adam_line_record& rec = lines[line];
        uint64_t frame = 0;
        const int has = adamcore_vdp_line_regs(core, line, rec.regs, &rec.status, &frame);
        if (!has) {
            std::memset(rec.regs, 0, sizeof rec.regs);
            rec.status = 0;
        }
        rec.valid = (stamp != 0 && has && frame == stamp) ? 1 : 0;
        valid += rec.valid;
    }
    return valid;
}

// Switches the core's line log to what the consumers want (lock held).
void apply_wanted_locked() {
    const bool wanted = s_cap_want.load() > 0;
    if (s_core == nullptr || wanted == s_lc_applied.load()) return;
    adamcore_vdp_line_capture_enable(s_core, wanted ? 1 : 0);
    s_lc_applied.store(wanted);
    if (!wanted && s_cap) s_cap->generation = 0;
}

}  // namespace

void adam_vidcap_core_set(adamcore* core) {
    std::lock_guard<std::mutex> lock(s_cap_lock);
    // A frame of another machine is not this one's: consumers find nothing
    // until the new machine's first frame is captured.
    if (core != s_core && s_cap) s_cap->generation = 0;
    s_core = core;
    s_lc_applied.store(false);
    apply_wanted_locked();
}

void adam_vidcap_sync() {
    // Nobody asked and nothing is switched on: the usual case costs two loads.
    if ((s_cap_want.load(std::memory_order_relaxed) > 0) == s_lc_applied.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(s_cap_lock);
    apply_wanted_locked();
}

void adam_vidcap_frame_done() {
    if (s_cap_want.load(std::memory_order_relaxed) <= 0) return;
    std::lock_guard<std::mutex> lock(s_cap_lock);
    if (s_core == nullptr || !s_cap || s_cap_want.load() <= 0) return;
    adam_host_capture* cap = s_cap.get();
    uint64_t frames = 0;
    adamcore_debug_beam(s_core, nullptr, &frames);
    convert_picture(s_core, cap->frame_picture);
    cap->frame_picture_valid = 1;
    copy_state(s_core, cap);
    // The finished frame is number frames - 1 and its lines carry that + 1.
    const int valid = copy_lines(s_core, cap->frame_lines, frames);
    cap->line_log_complete = valid == ADAM_CAPTURE_LINES ? 1 : 0;
    cap->logged_frame = frames > 0 ? frames - 1 : 0;
    cap->frames = frames;
    cap->generation += 1;
    cap->snapshot_valid = 0;
    cap->live_picture_valid = 0;
}

void adam_host_capture_enable(int on) {
    std::lock_guard<std::mutex> lock(s_cap_lock);
    if (on) {
        if (!s_cap) {
            s_cap.reset(new (std::nothrow) adam_host_capture{});
            if (!s_cap) return;  // no record, no captures
        }
        s_cap_want.fetch_add(1);
        return;
    }
    int want = s_cap_want.load();
    while (want > 0 && !s_cap_want.compare_exchange_weak(want, want - 1)) {
    }
}

int adam_host_capture_running() {
    std::lock_guard<std::mutex> lock(s_cap_lock);
    return s_core != nullptr ? 1 : 0;
}

int adam_host_capture_get(adam_host_capture* out, uint64_t* seen) {
    std::lock_guard<std::mutex> lock(s_cap_lock);
    if (!s_cap || s_cap->generation == 0 || (seen && s_cap->generation == *seen)) return 0;
    std::memcpy(out, s_cap.get(), sizeof *out);
    if (seen) *seen = s_cap->generation;
    return 1;
}

int adam_host_capture_fill(adam_host_capture* out) {
    std::lock_guard<std::mutex> lock(s_cap_lock);
    if (s_core == nullptr) return 0;
    apply_wanted_locked();
    int line = 0;
    uint64_t frames = 0;
    adamcore_debug_beam(s_core, &line, &frames);
    convert_picture(s_core, out->live_picture);
    out->live_picture_valid = 1;
    copy_state(s_core, out);
    copy_lines(s_core, out->live_lines, frames + 1);  // the frame in progress
    out->beam_line = line;
    out->beam_tstate = adamcore_debug_beam_tstate(s_core);
    uint8_t aux[ADAMCORE_CPU_AUX_SIZE];
    adamcore_cpu_aux(s_core, aux);
    std::memcpy(&out->nmis, aux + 8, sizeof out->nmis);
    adamcore_regs regs;
    adamcore_get_regs(s_core, &regs);
    out->cycles = regs.cycles;
    out->frames = frames;
    out->snapshot_valid = 1;
    return 1;
}

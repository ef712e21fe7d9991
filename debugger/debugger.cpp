// The debugger context: its lifecycle, the run-control commands given from
// the user's side, the stop information and the shared access for report
// builders. The emulation thread's side is in frame_driver.cpp.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "debugger/debugger_internal.h"
#include "debugger/tolvanetrace.h"
#include "debugger/z80dasm.h"
#include "session/debugger_link.h"
#include "session/session.h"

namespace {

// Interval for the polling waits below: each wait wakes at least this often to recheck its
// condition, so a missed notification costs at most 5 ms.
constexpr int k_wait_step_ms = 5;
constexpr int k_detach_waits = 80;  // 400 ms for the emulation thread to unhook

// One hook for the whole program, shared by all contexts and guarded by its own lock rather than a
// context's main lock.
adamdebug_video_text_fn s_video_text = nullptr;
std::mutex s_video_text_lock;

// Leaves the stopped state in a run mode (main lock held).
void run_locked(adamdebug* d, int mode) {
    d->run_mode = mode;
    d->stopped = 0;
    d->stop_requested = 0;
    // Bumping the counter lets adamdebug_wait_stop callers, who read it before the command, tell
    // the coming stop from the old one.
    d->generation.fetch_add(1);
    // Wakes the emulation thread parked in the frame driver.
    d->resume_cv.notify_all();
}

// Run commands act only from a stop taken while attached; in any other state they are ignored.
bool can_run(const adamdebug* d) { return d->attached && d->stopped; }

// Truncates to size - 1 and returns the length stored: "running" into a 4-byte buffer gives "run"
// and 3; a null or empty buffer gives 0.
int copy_out(char* buf, size_t size, const char* text) {
    if (buf == nullptr || size == 0) return 0;
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(buf, text, n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace

adamcore* debugger_core(adamdebug* d) { return session_core(d->session); }

bool debugger_core_is_still(adamdebug* d) { return d->attached && d->stopped && debugger_core(d) != nullptr; }

adamdebug* adamdebug_create(adamsession* s) {
    // Returns null instead of throwing when allocation fails.
    adamdebug* d = new (std::nothrow) adamdebug;
    if (d == nullptr) return nullptr;
    d->session = s;
    d->tolvane = adamtolvane_create();  // without it the debugger works without a packet trace
    symtabs_load_builtin(&d->symbols);
    return d;
}

void adamdebug_destroy(adamdebug* d) {
    if (d == nullptr) return;
    symtabs_free(&d->symbols);
    ring_free(d);
    adamtolvane_destroy(d->tolvane);
    delete d;
}

void adamdebug_attach(adamdebug* d) {
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    if (!d->attached) {
        d->attached = 1;
        // A fresh stop at the current position: while stopped, the emulation
        // thread is then always parked in the frame driver, where other
        // threads may read the machine.
        d->stopped = 0;
        d->stop_requested = 1;
        d->resume_phase = 2;
        // Hands the session's frames to the debugger's frame driver, which then takes the
        // requested stop.
        session_set_takes_frames(d->session, 1);
        d->resume_cv.notify_all();
    }
    // Bumped even when already attached, so observers refresh on a repeated attach.
    d->generation.fetch_add(1);
}

void adamdebug_detach(adamdebug* d) {
    if (d == nullptr) return;
    std::unique_lock<std::mutex> lock(d->lock);
    d->stop_requested = 0;
    d->attached = 0;
    // A data stop noticed by a hook but not yet taken is dropped, so it is not reported after
    // detaching.
    d->pending_data = 0;
    // Frames stay with the frame driver while the core is still hooked, so the emulation thread
    // passes through it once more and can unhook.
    session_set_takes_frames(d->session, d->core_hooked);
    d->resume_cv.notify_all();
    d->generation.fetch_add(1);
    // Waits at most 80 × 5 = 400 ms, and only while the core is hooked and the session runs;
    // wait_for releases the lock so the emulation thread can take it. It returns after the limit
    // either way.
    for (int k = 0; k < k_detach_waits && d->core_hooked && adamsession_is_running(d->session); ++k)
        d->stopped_cv.wait_for(lock, std::chrono::milliseconds(k_wait_step_ms));
}

int adamdebug_is_attached(adamdebug* d) {
    if (d == nullptr) return 0;
    std::lock_guard<std::mutex> lock(d->lock);
    return d->attached;
}

int adamdebug_is_stopped(adamdebug* d) {
    if (d == nullptr) return 0;
    std::lock_guard<std::mutex> lock(d->lock);
    return d->stopped;
}

// Attached and running: request a stop. Attached and stopped: nothing. Detached: attach, which
// requests a stop itself.
void adamdebug_stop(adamdebug* d) {
    if (d == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(d->lock);
        if (d->attached) {
            if (!d->stopped) d->stop_requested = 1;
            return;
        }
    }
    // Called after the scope closes because attach takes the same non-recursive mutex.
    adamdebug_attach(d);
}

void adamdebug_resume(adamdebug* d) {
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    if (d->stopped) run_locked(d, ADAMDEBUG_RUN);
    else d->stop_requested = 0;
}

void adamdebug_step_count(adamdebug* d, int n) {
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    if (!can_run(d)) return;
    // Counts of zero or below are treated as 1.
    d->remaining = std::max(n, 1);
    run_locked(d, ADAMDEBUG_RUN_STEP);
}

void adamdebug_step(adamdebug* d) { adamdebug_step_count(d, 1); }

void adamdebug_step_over(adamdebug* d) {
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    adamcore* core = debugger_core(d);
    if (!can_run(d) || core == nullptr) return;
    adamcore_regs regs;
    adamcore_get_regs(core, &regs);
    uint8_t bytes[4];
    // Four bytes cover the longest Z80 instruction, enough for the disassembler to find the
    // length.
    adamcore_peek_block(core, regs.pc, bytes, 4);
    z80_dasm dasm;
    z80_disassemble(&dasm, regs.pc, bytes);
    // Calls, repeating instructions, halt and a first byte of $10 are run through as a whole;
    // anything else is a single step.
    const bool passes_over = (dasm.flags & (Z80_DASM_CALL | Z80_DASM_REPEAT | Z80_DASM_HALT)) || bytes[0] == 0x10;
    if (passes_over) {
        // The target is the following instruction, with SP as the stack bound: a 3-byte call at
        // $0100 with SP $DFF0 runs to $0103 at that stack depth.
        d->target = static_cast<uint16_t>(regs.pc + dasm.length);
        d->stack_bound = regs.sp;
        run_locked(d, ADAMDEBUG_RUN_STEP_OVER);
    } else {
        d->remaining = 1;
        run_locked(d, ADAMDEBUG_RUN_STEP);
    }
}

void adamdebug_step_out(adamdebug* d) {
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    adamcore* core = debugger_core(d);
    if (!can_run(d) || core == nullptr) return;
    adamcore_regs regs;
    adamcore_get_regs(core, &regs);
    // The return address is the little-endian word at SP: bytes $34 then $12 give target $1234.
    d->target = static_cast<uint16_t>(adamcore_peek(core, regs.sp) | adamcore_peek(core, regs.sp + 1) << 8);
    d->stack_bound = regs.sp;
    run_locked(d, ADAMDEBUG_RUN_STEP_OUT);
}

void adamdebug_run_to(adamdebug* d, uint16_t address) {
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    if (!can_run(d)) return;
    d->target = address;
    run_locked(d, ADAMDEBUG_RUN_TO);
}

void adamdebug_scanline(adamdebug* d, int n) {
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    adamcore* core = debugger_core(d);
    if (!can_run(d) || core == nullptr) return;
    // The current beam line is the baseline from which the scan line count is measured.
    adamcore_debug_beam(core, &d->last_line, nullptr);
    d->remaining = std::max(n, 1);
    run_locked(d, ADAMDEBUG_RUN_SCANLINE);
}

void adamdebug_frame(adamdebug* d, int n) {
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    if (!can_run(d)) return;
    d->remaining = std::max(n, 1);
    run_locked(d, ADAMDEBUG_RUN_FRAME);
}

// Polls in 5 ms slices, so the timeout is rounded up to a multiple of 5; a timeout of 0 or below
// returns 0 at once.
int adamdebug_wait_stop(adamdebug* d, uint32_t generation, int milliseconds) {
    if (d == nullptr) return 0;
    std::unique_lock<std::mutex> lock(d->lock);
    for (int elapsed = 0; elapsed < milliseconds; elapsed += k_wait_step_ms) {
        // A stop counts only if the counter moved, so a stop that was already in place when the
        // caller read it is not mistaken for a new one.
        if (d->stopped && d->generation.load() != generation) return 1;
        d->stopped_cv.wait_for(lock, std::chrono::milliseconds(k_wait_step_ms));
    }
    return 0;
}

// Read without the lock; the counter is atomic.
uint32_t adamdebug_generation(adamdebug* d) { return d ? d->generation.load() : 0; }

// Lets views waiting on the counter notice a change that is neither a run nor a stop.
void adamdebug_touch(adamdebug* d) {
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    d->generation.fetch_add(1);
}

// Returns the text length; while running the text is "running" and *pc_out is -1.
int adamdebug_stop_reason(adamdebug* d, char* buf, size_t size, int* pc_out) {
    if (pc_out) *pc_out = -1;
    if (d == nullptr) return copy_out(buf, size, "running");
    std::lock_guard<std::mutex> lock(d->lock);
    if (!d->stopped) return copy_out(buf, size, "running");
    if (pc_out) *pc_out = d->stop_pc;
    return copy_out(buf, size, d->stop_name);
}

uint64_t adamdebug_stop_serial(adamdebug* d) {
    if (d == nullptr) return 0;
    std::lock_guard<std::mutex> lock(d->lock);
    return d->stop_serial;
}

// Suffixes appear only for values 0 and above: a write of $12 over $34 at $C000 by PC $0105 gives
// "wrote $C000 = $12 (was $34) at $0105"; STOP_TARGET falls to "stopped at".
int adamdebug_format_stop(const adamdebug_stop_info* s, char* buf, size_t size) {
    if (s == nullptr || buf == nullptr || size == 0) return 0;
    char value[24] = "", old[24] = "";
    if (s->value >= 0) std::snprintf(value, sizeof value, " = $%02X", s->value);
    if (s->old_value >= 0) std::snprintf(old, sizeof old, " (was $%02X)", s->old_value);
    int n;
    switch (s->kind) {
    case ADAMDEBUG_STOP_REQUEST: n = std::snprintf(buf, size, "paused at $%04X", s->stop_pc); break;
    case ADAMDEBUG_STOP_STEP: n = std::snprintf(buf, size, "step at $%04X", s->stop_pc); break;
    case ADAMDEBUG_STOP_EXEC: n = std::snprintf(buf, size, "breakpoint: exec $%04X", s->stop_pc); break;
    case ADAMDEBUG_STOP_READ:
        n = std::snprintf(buf, size, "read $%04X%s at $%04X", s->address, value, s->stop_pc);
        break;
    case ADAMDEBUG_STOP_WRITE:
        n = std::snprintf(buf, size, "wrote $%04X%s%s at $%04X", s->address, value, old, s->stop_pc);
        break;
    case ADAMDEBUG_STOP_IN: n = std::snprintf(buf, size, "in $%02X%s at $%04X", s->address, value, s->stop_pc); break;
    case ADAMDEBUG_STOP_OUT:
        n = std::snprintf(buf, size, "out $%02X%s at $%04X", s->address, value, s->stop_pc);
        break;
    case ADAMDEBUG_STOP_FRAME: n = std::snprintf(buf, size, "frame at $%04X", s->stop_pc); break;
    case ADAMDEBUG_STOP_SCANLINE: n = std::snprintf(buf, size, "scanline at $%04X", s->stop_pc); break;
    default: n = std::snprintf(buf, size, "stopped at $%04X", s->stop_pc); break;
    }
    // snprintf returns the untruncated length, so it is clamped to what was stored: 40 characters
    // into 16 bytes gives 15.
    return std::clamp(n, 0, static_cast<int>(size - 1));
}

int adamdebug_stop_snapshot(adamdebug* d, adamdebug_stop_view* out) {
    if (out == nullptr) return 0;
    *out = adamdebug_stop_view{};
    out->pc = -1;
    if (d == nullptr) {
        copy_out(out->text, sizeof out->text, "running");
        return 0;
    }
    std::lock_guard<std::mutex> lock(d->lock);
    const adamdebug_stop_info& s = d->last_stop;
    // The record fields are copied even while running and then describe the last stop; only the
    // text and pc depend on the stopped state.
    out->stopped = d->stopped;
    out->stop_serial = d->stop_serial;
    out->kind = s.kind;
    out->bp_id = s.bp_id;
    out->address = s.address;
    out->value = s.value;
    out->old_value = s.old_value;
    out->stop_pc = s.stop_pc;
    out->access_pc = s.access_pc;
    out->serial = s.serial;
    if (d->stopped) {
        adamdebug_format_stop(&s, out->text, sizeof out->text);
        out->pc = d->stop_pc;
    } else {
        copy_out(out->text, sizeof out->text, "running");
    }
    return out->stopped;
}

// The caller must pair this with adamdebug_unlock, and must not call other adamdebug functions
// that take the main lock while holding it.
void adamdebug_lock(adamdebug* d) {
    if (d) d->lock.lock();
}

void adamdebug_unlock(adamdebug* d) {
    if (d) d->lock.unlock();
}

// Returns the machine without checking that it is stopped; debugger_core_is_still is the check for
// that.
adamcore* adamdebug_core_locked(adamdebug* d) { return d ? debugger_core(d) : nullptr; }

adamsession* adamdebug_session_of(adamdebug* d) { return d ? d->session : nullptr; }

void adamdebug_set_video_text(adamdebug_video_text_fn fn) {
    std::lock_guard<std::mutex> lock(s_video_text_lock);
    s_video_text = fn;
}

// The pointer is copied under the hook lock; the caller invokes it after the lock is released.
adamdebug_video_text_fn adamdebug_video_text_hook() {
    std::lock_guard<std::mutex> lock(s_video_text_lock);
    return s_video_text;
}

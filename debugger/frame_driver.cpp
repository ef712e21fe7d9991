// The frame driver: while the debugger is attached the emulation thread hands
// each frame to adamdebug_session_frame, which runs the machine in slices and
// parks the thread while the machine is stopped. The execute and bus hooks
// installed in the machine during a slice decide the stops that breakpoints
// on data, step over/out, run-to and scan-line counting need.
#include <cstdio>
#include <cstring>

#include "debugger/debugger_internal.h"
#include "session/debugger_link.h"

namespace {

constexpr int k_slice = 4096;  // instructions per slice while running

void copy_text(char* dst, size_t size, const char* src) {
    std::snprintf(dst, size, "%s", src);
}

adamdebug_stop_info hook_record(int kind) {
    adamdebug_stop_info r{};
    r.kind = kind;
    r.value = -1;
    r.old_value = -1;
    r.access_pc = -1;
    return r;
}

// Records a stop, publishes the picture as far as the beam has drawn it and
// wakes those waiting for a stop (main lock held, emulation thread).
void take_stop(adamdebug* d, adamcore* core, const adamdebug_stop_info& record, const char* name) {
    adamcore_regs regs;
    adamcore_get_regs(core, &regs);
    copy_text(d->stop_name, sizeof d->stop_name, name);
    d->last_stop = record;
    d->stop_pc = regs.pc;
    if (record.kind < ADAMDEBUG_STOP_READ || record.kind > ADAMDEBUG_STOP_OUT) d->last_stop.address = regs.pc;
    d->last_stop.stop_pc = regs.pc;
    d->generation.fetch_add(1);
    d->stopped = 1;
    d->stop_requested = 0;
    d->resume_phase = 2;
    d->pending_data = 0;
    d->last_stop.serial = ++d->stop_serial;
    session_publish_frame(d->session, adamcore_framebuffer(core, nullptr, nullptr));
    d->stopped_cv.notify_all();
}

void take_pending_stop(adamdebug* d, adamcore* core) {
    const adamdebug_stop_info record = d->pending_stop;
    char text[sizeof d->pending_text];
    std::memcpy(text, d->pending_text, sizeof text);
    take_stop(d, core, record, text);
}

// --- Hooks (emulation thread, inside a slice) ------------------------------

// The stops the execute hook decides: a pending data stop, a run-to, step
// over or step out target reached, a scan-line count run out.
bool hook_wants_stop(adamdebug* d, adamcore* core, uint16_t pc) {
    if (d->pending_data.load(std::memory_order_relaxed)) {
        d->hook_stop = d->pending_stop;
        std::memcpy(d->hook_text, d->pending_text, sizeof d->hook_text);
        d->pending_data = 0;
        return true;
    }
    if (!d->hook_seeking) return false;
    const int mode = d->run_mode;
    if (mode >= ADAMDEBUG_RUN_STEP_OVER && mode <= ADAMDEBUG_RUN_TO && pc == d->target) {
        const char* text = nullptr;
        if (mode == ADAMDEBUG_RUN_TO) {
            text = "run to";
        } else {
            adamcore_regs regs;
            adamcore_get_regs(core, &regs);
            if (mode == ADAMDEBUG_RUN_STEP_OVER && regs.sp >= d->stack_bound && !regs.halted) text = "step over";
            if (mode == ADAMDEBUG_RUN_STEP_OUT && regs.sp > d->stack_bound) text = "step out";
        }
        if (text) {
            d->hook_stop = hook_record(ADAMDEBUG_STOP_TARGET);
            copy_text(d->hook_text, sizeof d->hook_text, text);
            return true;
        }
    }
    if (mode == ADAMDEBUG_RUN_SCANLINE) {
        int line = 0;
        adamcore_debug_beam(core, &line, nullptr);
        if (line != d->last_line) {
            d->last_line = line;
            if (--d->remaining <= 0) {
                d->hook_stop = hook_record(ADAMDEBUG_STOP_SCANLINE);
                copy_text(d->hook_text, sizeof d->hook_text, "scanline");
                return true;
            }
        }
    }
    return false;
}

// The execute hook with something to decide before the instruction: a skip,
// a pending data stop or a run mode that seeks a target.
[[gnu::noinline]] int exec_hook_deciding(adamdebug* d, adamcore* core, uint16_t pc) {
    const int skip = d->skip_once;
    d->skip_once = 0;
    if (!skip && hook_wants_stop(d, core, pc)) return 1;
    if (d->hook_recording) ring_record(d, core, pc);
    return 0;
}

// Called before every instruction: while only recording, it is no more than
// the ring's append.
int exec_hook(void* user, adamcore* core, uint16_t pc) {
    adamdebug* d = static_cast<adamdebug*>(user);
    if (d->skip_once | d->hook_seeking | d->pending_data.load(std::memory_order_relaxed))
        return exec_hook_deciding(d, core, pc);
    if (d->hook_recording) ring_record(d, core, pc);
    return 0;
}

// A matching access: count the hits and leave the first as the pending stop.
void data_match(adamdebug* d, int kind, uint16_t address, uint8_t value) {
    adamcore* core = d->synced_core;
    static constexpr int k_bit[4] = {ADAMDEBUG_BP_READ, ADAMDEBUG_BP_WRITE, ADAMDEBUG_BP_IN, ADAMDEBUG_BP_OUT};
    static constexpr int k_stop[4] = {ADAMDEBUG_STOP_READ, ADAMDEBUG_STOP_WRITE, ADAMDEBUG_STOP_IN, ADAMDEBUG_STOP_OUT};
    const bool port = kind >= ADAMCORE_BUS_IO_READ;
    const int where = port ? (address & 0xFF) : address;

    std::lock_guard<std::mutex> lock(d->lock);
    adamdebug_stop_info candidate{};
    candidate.kind = k_stop[kind];
    candidate.address = where;
    candidate.value = value;
    candidate.old_value = value;
    if (kind == ADAMCORE_BUS_MEM_WRITE) candidate.old_value = adamcore_peek(core, address);
    if (kind == ADAMCORE_BUS_IO_WRITE) candidate.old_value = -1;
    candidate.access_pc = adamcore_debug_insn_pc(core);
    const int old = kind == ADAMCORE_BUS_MEM_WRITE ? candidate.old_value : value;
    condition_begin(d, core, value, where, old, true);
    for (int k = 0; k < d->bp_count; ++k) {
        adamdebug_bp& bp = d->bps[static_cast<size_t>(k)];
        if (!bp.enabled || !(bp.kind & k_bit[kind]) || where < bp.start || where > bp.end) continue;
        if (!condition_holds(d, bp.condition)) continue;
        ++bp.hits;
        if (d->pending_data.load(std::memory_order_relaxed)) continue;
        d->pending_stop = candidate;
        d->pending_stop.bp_id = bp.id;
        if (port)
            std::snprintf(d->pending_text, sizeof d->pending_text, "%s $%02X %s $%02X",
                          kind == ADAMCORE_BUS_IO_READ ? "in" : "out", where,
                          kind == ADAMCORE_BUS_IO_READ ? "->" : "<-", value);
        else
            std::snprintf(d->pending_text, sizeof d->pending_text, "%s $%04X = $%02X",
                          kind == ADAMCORE_BUS_MEM_READ ? "read" : "write", where, value);
        d->pending_data = 1;
    }
    condition_end(d);
    // The stop is taken before the next instruction, by the execute hook: it
    // is installed here when nothing else needed it (and removed again by
    // the next synchronisation).
    if (d->pending_data.load(std::memory_order_relaxed) && !d->exec_hook_installed) {
        adamcore_set_exec_hook(core, exec_hook, d);
        d->exec_hook_installed = 1;
    }
}

void bus_hook(void* user, int kind, uint16_t address, uint8_t value) {
    adamdebug* d = static_cast<adamdebug*>(user);
    // One map lookup rejects the access: the memory map for kinds 0 and 1,
    // the port map for 2 and 3, each with its kind's bit.
    static constexpr uint8_t k_bit[4] = {ADAMDEBUG_BP_READ, ADAMDEBUG_BP_WRITE, ADAMDEBUG_BP_IN, ADAMDEBUG_BP_OUT};
    const unsigned k = static_cast<unsigned>(kind) & 3;
    const uint8_t bits = k < 2 ? d->access_map[address].load(std::memory_order_relaxed)
                               : d->port_map[address & 0xFF].load(std::memory_order_relaxed);
    if (!(bits & k_bit[k])) [[likely]] return;
    if (kind == ADAMCORE_BUS_MEM_READ) {
        adamcore_regs regs;
        adamcore_get_regs(d->synced_core, &regs);
        if (static_cast<uint16_t>(regs.pc - 1) == address) return;  // the fetch at PC is no data read
    }
    data_match(d, kind, address, value);
}

// --- Synchronisation (emulation thread, main lock held) --------------------

// The bus accesses the data breakpoints need to see.
unsigned bus_kinds(int data_kinds) {
    unsigned kinds = 0;
    if (data_kinds & ADAMDEBUG_BP_READ) kinds |= ADAMCORE_BUS_WANT_MEM_READ;
    if (data_kinds & ADAMDEBUG_BP_WRITE) kinds |= ADAMCORE_BUS_WANT_MEM_WRITE;
    if (data_kinds & ADAMDEBUG_BP_IN) kinds |= ADAMCORE_BUS_WANT_IO_READ;
    if (data_kinds & ADAMDEBUG_BP_OUT) kinds |= ADAMCORE_BUS_WANT_IO_WRITE;
    return kinds;
}

void unhook(adamdebug* d, adamcore* core) {
    adamcore_bp_clear_all(core);
    adamcore_set_exec_hook(core, nullptr, nullptr);
    adamcore_set_bus_hook(core, nullptr, nullptr);
    d->exec_hook_installed = 0;
    d->bus_hook_installed = 0;
    d->bus_hook_kinds = 0;
    d->core_hooked = 0;
    d->pending_data = 0;
    d->stopped_cv.notify_all();
}

void sync_core(adamdebug* d, adamcore* core) {
    if (core != d->synced_core) {
        d->synced_core = core;
        d->map_generation_copied = -1;
        d->exec_hook_installed = 0;
        d->bus_hook_installed = 0;
        d->bus_hook_kinds = 0;
        d->core_hooked = 0;
    }
    if (!d->attached) {
        if (d->core_hooked) unhook(d, core);
        session_set_takes_frames(d->session, 0);
        return;
    }
    if (d->map_generation != d->map_generation_copied) {
        adamcore_bp_clear_all(core);
        for (int a = 0; a < 65536; ++a)
            if (d->exec_map[static_cast<size_t>(a)]) adamcore_bp_set(core, static_cast<uint16_t>(a));
        d->map_generation_copied = d->map_generation;
    }
    const bool recording = d->trace_on.load() || d->history_on.load();
    const bool seeking = !d->stopped && d->run_mode >= ADAMDEBUG_RUN_STEP_OVER && d->run_mode <= ADAMDEBUG_RUN_SCANLINE;
    d->hook_seeking = seeking ? 1 : 0;
    d->hook_recording = recording ? 1 : 0;
    // The execute hook only while it has work before every instruction; a
    // data breakpoint's hit installs it for its stop (bus_hook). The core
    // itself tells the bus hook which instruction made an access.
    const int want_exec = (recording || seeking || d->pending_data.load(std::memory_order_relaxed)) ? 1 : 0;
    const unsigned want_kinds = bus_kinds(d->data_count > 0 ? d->data_kinds : 0);
    const int want_bus = want_kinds != 0 ? 1 : 0;
    if (want_exec != d->exec_hook_installed) {
        adamcore_set_exec_hook(core, want_exec ? exec_hook : nullptr, d);
        d->exec_hook_installed = want_exec;
    }
    if (want_bus != d->bus_hook_installed || want_kinds != d->bus_hook_kinds) {
        adamcore_set_bus_hook_kinds(core, want_bus ? bus_hook : nullptr, d, want_kinds);
        d->bus_hook_installed = want_bus;
        d->bus_hook_kinds = want_kinds;
    }
    d->core_hooked = 1;
    session_set_takes_frames(d->session, 1);
}

// An execute breakpoint at PC: count the hits of those whose condition holds.
// Returns the id of the first, or 0 when every condition was false.
int exec_breakpoint_hits(adamdebug* d, adamcore* core) {
    adamcore_regs regs;
    adamcore_get_regs(core, &regs);
    const int pc = regs.pc;
    const int byte = adamcore_peek(core, regs.pc);
    condition_begin(d, core, byte, pc, byte, true);
    int first = 0;
    for (int k = 0; k < d->bp_count; ++k) {
        adamdebug_bp& bp = d->bps[static_cast<size_t>(k)];
        if (!bp.enabled || !(bp.kind & ADAMDEBUG_BP_EXEC) || pc < bp.start || pc > bp.end) continue;
        if (!condition_holds(d, bp.condition)) continue;
        ++bp.hits;
        if (first == 0) first = bp.id;
    }
    condition_end(d);
    return first;
}

}  // namespace

int adamdebug_session_frame(adamsession* s) {
    adamcore* core = session_core(s);
    if (core == nullptr) return 0;
    adamdebug* d = session_debugger(s);
    if (d == nullptr) return adamcore_run_frame(core);

    std::unique_lock<std::mutex> lock(d->lock);
    int result = 0;
    for (;;) {
        sync_core(d, core);
        if (session_stop_requested(s)) {
            d->stopped = 0;
            break;
        }
        if (!d->attached) {
            session_set_audio_silenced(s, 0);
            lock.unlock();
            return result | adamcore_run_frame(core);
        }
        if (d->stopped) {
            session_set_audio_silenced(s, 1);
            d->resume_cv.wait(lock);
            continue;
        }
        if (d->stop_requested) {
            take_stop(d, core, hook_record(ADAMDEBUG_STOP_REQUEST), "stopped");
            continue;
        }
        session_set_audio_silenced(s, d->run_mode == ADAMDEBUG_RUN_STEP);

        int budget = 1;
        int use_bps = 0;
        if (d->resume_phase == 2) {
            d->skip_once = 1;
        } else if (d->resume_phase == 0) {
            use_bps = 1;
            budget = d->run_mode == ADAMDEBUG_RUN_STEP ? 1 : k_slice;
        }
        lock.unlock();
        int frame_result = 0;
        const int rc = adamcore_debug_run(core, budget, use_bps, &frame_result);
        d->skip_once = 0;
        lock.lock();
        result |= frame_result;

        if (rc == ADAMCORE_RUN_STEPS_DONE) {
            d->resume_phase = 0;
            if (d->pending_data) {
                take_pending_stop(d, core);
            } else if (d->run_mode == ADAMDEBUG_RUN_STEP && --d->remaining <= 0) {
                take_stop(d, core, hook_record(ADAMDEBUG_STOP_STEP), "step");
            }
        } else if (rc == ADAMCORE_RUN_HOOK_STOP) {
            const adamdebug_stop_info record = d->hook_stop;
            char text[sizeof d->hook_text];
            std::memcpy(text, d->hook_text, sizeof text);
            take_stop(d, core, record, text);
        } else if (rc == ADAMCORE_RUN_BREAKPOINT) {
            const int first = exec_breakpoint_hits(d, core);
            if (d->pending_data) {
                take_pending_stop(d, core);
            } else if (first != 0) {
                adamdebug_stop_info record = hook_record(ADAMDEBUG_STOP_EXEC);
                record.bp_id = first;
                adamcore_regs regs;
                adamcore_get_regs(core, &regs);
                char name[48];
                std::snprintf(name, sizeof name, "breakpoint: exec $%04X", regs.pc);
                take_stop(d, core, record, name);
            } else {
                d->resume_phase = 1;
            }
        } else {  // the frame was completed
            if (d->run_mode == ADAMDEBUG_RUN_FRAME) {
                if (--d->remaining <= 0) {
                    take_stop(d, core, hook_record(ADAMDEBUG_STOP_FRAME), "frame");
                    continue;
                }
                break;
            }
            if (d->run_mode == ADAMDEBUG_RUN_SCANLINE) {
                d->last_line = 0;
                if (--d->remaining <= 0) {
                    take_stop(d, core, hook_record(ADAMDEBUG_STOP_SCANLINE), "scanline");
                    continue;
                }
                break;
            }
            if (d->run_mode == ADAMDEBUG_RUN_STEP) continue;  // stepping carries on into the next frame
            break;
        }
    }
    session_set_audio_silenced(s, 0);
    return result;
}

void adamdebug_on_core_created(adamsession* s) {
    adamdebug* d = session_debugger(s);
    if (d == nullptr) return;
    adamcore* core = session_core(s);
    std::lock_guard<std::mutex> lock(d->lock);
    d->synced_core = nullptr;
    d->stopped = 0;
    d->pending_data = 0;
    d->resume_phase = 2;
    if (d->attached) d->stop_requested = 1;
    d->generation.fetch_add(1);
    if (core) sync_core(d, core);
}

void adamdebug_clear_core(adamsession* s) {
    adamdebug* d = session_debugger(s);
    if (d == nullptr) {
        session_clear_core(s);
        return;
    }
    std::lock_guard<std::mutex> lock(d->lock);
    session_clear_core(s);
    d->synced_core = nullptr;
    d->core_hooked = 0;
    d->stopped = 0;
    d->pending_data = 0;
    session_set_takes_frames(s, d->attached);
    d->generation.fetch_add(1);
}

void adamdebug_resume_for_stop(adamdebug* d) {
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    d->resume_cv.notify_all();
    d->stopped_cv.notify_all();
}

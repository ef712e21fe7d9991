// The debugger context and the pieces its source files share. Not for use
// outside debugger/.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "core/debug.h"
#include "debugger/breakpoints.h"
#include "debugger/debugger.h"
#include "debugger/symbols.h"
#include "debugger/trace_ring.h"

// A lock around the instruction ring. The emulation thread takes it once per
// recorded instruction, so it is a spin lock: one exchange to take, a store
// to release; readers hold it only while they copy entries out.
class ring_spin_lock {
public:
    void lock() {
        while (held_.exchange(true, std::memory_order_acquire))
            while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

// One recorded instruction, as it was before it ran.
struct ring_entry {
    adamcore_regs regs;  // with the cycle count
    uint8_t bytes[4];
    uint32_t repeat;
    int32_t line;
};

struct adamdebug {
    adamsession* session = nullptr;

    // Main lock and its two condition variables.
    std::mutex lock;
    std::condition_variable resume_cv;   // the parked emulation thread waits here
    std::condition_variable stopped_cv;  // a stop was taken or the core unhooked

    // Run control (main lock). The exec hook reads run_mode, target,
    // stack_bound, remaining and last_line inside a slice without the lock:
    // they change only while the machine is stopped.
    int attached = 0;
    int stopped = 0;
    int stop_requested = 0;
    int run_mode = ADAMDEBUG_RUN;
    int remaining = 0;
    uint16_t target = 0;
    uint16_t stack_bound = 0;
    int last_line = 0;
    int resume_phase = 0;  // 0 normal, 1 past a false exec condition, 2 first after a stop

    // Stop state (main lock).
    char stop_name[128] = {};
    int stop_pc = -1;
    adamdebug_stop_info last_stop{};
    uint64_t stop_serial = 0;
    std::atomic<uint32_t> generation{0};  // changed under the main lock

    // Breakpoint table (main lock) and its maps, which the hooks read
    // without the lock.
    std::array<adamdebug_bp, ADAMDEBUG_BP_MAX> bps{};
    int bp_count = 0;
    int next_bp_id = 1;
    std::array<uint8_t, 65536> exec_map{};
    std::array<std::atomic<uint8_t>, 65536> access_map{};
    std::array<std::atomic<uint8_t>, 256> port_map{};
    int data_count = 0;
    int data_kinds = 0;  // the data kind bits of the enabled breakpoints
    int64_t map_generation = 0;

    // Core hooking state (main lock, emulation thread).
    adamcore* synced_core = nullptr;
    int64_t map_generation_copied = -1;
    int exec_hook_installed = 0;
    int bus_hook_installed = 0;
    unsigned bus_hook_kinds = 0;  // the access kinds the installed bus hook asked for
    int core_hooked = 0;

    // Hook state, touched by the emulation thread inside a slice. The
    // pending flag may also be cleared from another thread under the lock.
    int skip_once = 0;
    int hook_seeking = 0;    // run mode 2-5 while running (set by the synchronisation)
    int hook_recording = 0;  // a ring switch is on (set by the synchronisation)
    std::atomic<int> pending_data{0};
    adamdebug_stop_info pending_stop{};
    char pending_text[64] = {};
    adamdebug_stop_info hook_stop{};
    char hook_text[64] = {};

    // Condition context (main lock): what expr_name and expr_read see.
    adamcore_regs cond_regs{};
    adamcore* cond_core = nullptr;
    int cond_value = 0, cond_addr = 0, cond_old = 0;
    int cond_valid = 0;

    // The instruction ring (ring lock). The switches are read without a lock
    // by the core synchronisation.
    ring_spin_lock ring_lock;
    std::unique_ptr<ring_entry[]> ring;
    uint64_t ring_total = 0;
    std::atomic<int> trace_on{0};
    std::atomic<int> history_on{0};

    symtabs symbols;  // main lock

    // The peripheral packet trace (packet-trace lock, never held with the
    // main lock); null when it could not be allocated.
    std::mutex trace_lock;
    struct adamtolvane* tolvane = nullptr;
};

// The session's machine; null while none exists.
adamcore* debugger_core(adamdebug* d);

// True when another thread may read the machine: it is stopped under the
// debugger and the emulation thread is parked (main lock held).
bool debugger_core_is_still(adamdebug* d);

// Sets the condition context for `core` (registers read from it when not
// null, zeros otherwise) and clears it again.
void condition_begin(adamdebug* d, adamcore* core, int value, int addr, int old, bool valid);
void condition_end(adamdebug* d);
// A breakpoint condition holds when it is empty, non-zero or fails to evaluate.
bool condition_holds(adamdebug* d, const char* text);

// Rebuilds the three maps from the enabled breakpoints (main lock held).
void breakpoints_rebuild(adamdebug* d);

// Appends the instruction about to run at `pc` to the ring (emulation thread).
void ring_record(adamdebug* d, adamcore* core, uint16_t pc);
void ring_free(adamdebug* d);

// The debug run's instruction loop. Behaves exactly as stepping with z80_step
// through the processor's bus callbacks would, with the execute-breakpoint
// test and the execute hook before each instruction, but as cheaply as the
// case allows. On the machine's own bus it is the plain frame's engine
// (z80_exec.h), which makes the interrupt check only where its outcome can
// change, with a watch before each instruction:
//  - neither hook: the step count, and the breakpoint map only when there
//    are breakpoints (halted cycles still counted at once);
//  - a hook: the breakpoints and the execute hook, with R and the T-state
//    count kept exact at every instruction for the hooks to read; the bus
//    hook is called from the inline bus for the access kinds it asked for.
// On a bus the machine does not know, one z80_step-like step at a time
// through the processor's callbacks.
#include "core/debug_cpu.h"

#include <climits>

#include "core/machine.h"
#include "core/z80_exec.h"

namespace {

bool bp_is_set(const adamcore* m, uint16_t addr) { return (m->bp_map[addr >> 6] >> (addr & 63)) & 1; }

adamcore* machine(z80_cpu& c) { return static_cast<adamcore*>(c.ctx); }

bool hook_wants(const adamcore* m, int kind) { return (m->bus_hook_kinds >> kind) & 1; }

// Memory through the decoded pages, as the plain frame's bus does (a
// cartridge handler's page is 0). With Hooked the bus hook is called around
// the writes and port accesses it asked for (writes before they happen, port
// reads with the value read), and around memory reads too when HookReads:
// the reads are most of the traffic, so a hook that does not want them costs
// them nothing. Without a hook the memory is as quiet as the plain frame's.
template <bool Hooked, bool HookReads>
struct debug_bus {
    static constexpr bool quiet_memory = !Hooked;

    static uint8_t read(z80_cpu& c, uint16_t a) {
        adamcore* m = machine(c);
        const uintptr_t base = m->rbase[a >> ADAMCORE_PAGE_SHIFT];
        const uint8_t v = base == 0 ? machine_mem_read(c.ctx, a) : *reinterpret_cast<const uint8_t*>(base + a);
        if (Hooked && HookReads) m->bus_hook(m->bus_hook_user, ADAMCORE_BUS_MEM_READ, a, v);
        return v;
    }
    static void write(z80_cpu& c, uint16_t a, uint8_t v) {
        adamcore* m = machine(c);
        if (Hooked && hook_wants(m, ADAMCORE_BUS_MEM_WRITE))
            m->bus_hook(m->bus_hook_user, ADAMCORE_BUS_MEM_WRITE, a, v);
        const uintptr_t base = m->wbase[a >> ADAMCORE_PAGE_SHIFT];
        if (base == 0) machine_mem_write(c.ctx, a, v);
        else *reinterpret_cast<uint8_t*>(base + a) = v;
    }
    static uint8_t in(z80_cpu& c, uint16_t p) {
        const uint8_t v = machine_io_read(c.ctx, p);
        adamcore* m = machine(c);
        if (Hooked && hook_wants(m, ADAMCORE_BUS_IO_READ)) m->bus_hook(m->bus_hook_user, ADAMCORE_BUS_IO_READ, p, v);
        return v;
    }
    static void out(z80_cpu& c, uint16_t p, uint8_t v) {
        adamcore* m = machine(c);
        if (Hooked && hook_wants(m, ADAMCORE_BUS_IO_WRITE)) m->bus_hook(m->bus_hook_user, ADAMCORE_BUS_IO_WRITE, p, v);
        machine_io_write(c.ctx, p, v);
    }
};

// The processor's own callbacks, for buses the machine does not know.
struct callback_bus {
    static uint8_t read(z80_cpu& c, uint16_t a) { return c.mem_read(c.ctx, a); }
    static void write(z80_cpu& c, uint16_t a, uint8_t v) { c.mem_write(c.ctx, a, v); }
    static uint8_t in(z80_cpu& c, uint16_t p) { return c.io_read(c.ctx, p); }
    static void out(z80_cpu& c, uint16_t p, uint8_t v) { c.io_write(c.ctx, p, v); }
};

// One instruction at a time through the processor's callbacks, for buses
// the machine does not know.
int run_line_on_callbacks(adamcore* m, int& steps, bool use_bps, bool use_hook) {
    z80_cpu& c = m->cpu;
    const uint64_t deadline = m->line_deadline;
    const bool test_bps = use_bps && m->bp_count > 0;
    while (c.cycles < deadline) {
        const uint16_t pc = c.pc;
        if (test_bps && bp_is_set(m, pc)) return ADAMCORE_RUN_BREAKPOINT;
        if (use_hook && m->exec_hook && m->exec_hook(m->exec_hook_user, m, pc) != 0) return ADAMCORE_RUN_HOOK_STOP;
        m->insn_pc = pc;
        c.cycles += static_cast<uint64_t>(z80_internal::step<callback_bus>(c));
        if (steps != 0 && --steps == 0) return ADAMCORE_RUN_STEPS_DONE;
    }
    return DEBUG_LINE_END;
}

// The watches of the quiet engine (z80_exec.h) for a debug run: the step
// count and the breakpoint map (when there are breakpoints); or, with a hook
// installed, the breakpoints and the execute hook, with R and the T-state
// count kept exact for the hooks to read.
struct bp_watch {
    static constexpr bool counts = true;
    static constexpr bool watches = true;
    static constexpr bool exact = false;
    const adamcore* m;
    bool test_bps;
    int before(uint16_t pc) const { return test_bps && bp_is_set(m, pc) ? ADAMCORE_RUN_BREAKPOINT : 0; }
    static bool halt_skippable() { return true; }  // PC stays where it was tested
};
struct hook_watch {
    static constexpr bool counts = true;
    static constexpr bool watches = true;
    static constexpr bool exact = true;
    adamcore* m;
    bool test_bps;
    bool use_hook;
    int before(uint16_t pc) const {
        if (test_bps && bp_is_set(m, pc)) return ADAMCORE_RUN_BREAKPOINT;
        // Read each time: a bus hook may install the execute hook to stop
        // before the next instruction.
        if (use_hook && m->exec_hook && m->exec_hook(m->exec_hook_user, m, pc) != 0) return ADAMCORE_RUN_HOOK_STOP;
        m->insn_pc = pc;
        return 0;
    }
    // The execute hook sees every halted step.
    bool halt_skippable() const { return !(use_hook && m->exec_hook); }
};

template <class B, class W>
int run_line_watched(adamcore* m, int& steps, const W& watch) {
    unsigned left = steps != 0 ? static_cast<unsigned>(steps) : UINT_MAX;
    const int rc = z80_internal::run_quiet_watched<B>(m->cpu, m->line_deadline, left, watch);
    if (steps != 0) steps = static_cast<int>(left);
    if (rc == z80_internal::QUIET_STEPS_DONE) return ADAMCORE_RUN_STEPS_DONE;
    if (rc == z80_internal::QUIET_REACHED) return DEBUG_LINE_END;
    return rc;  // the watch's own answer: a breakpoint or the hook's stop
}

}  // namespace

// The debug run always takes the bus with the cartridge handler's test (one
// comparison per access): fewer copies of the engine to build.
int debug_run_line(adamcore* m, int& steps, bool use_bps, bool use_hook) {
    const z80_cpu& c = m->cpu;
    const bool test_bps = use_bps && m->bp_count > 0;
    const bool own = c.mem_read == machine_mem_read && c.mem_write == machine_mem_write &&
                     c.io_read == machine_io_read && c.io_write == machine_io_write;
    if (own) {
        using B = debug_bus<false, false>;
        if (use_hook && m->exec_hook) return run_line_watched<B>(m, steps, hook_watch{m, test_bps, use_hook});
        return run_line_watched<B>(m, steps, bp_watch{m, test_bps});
    }
    const bool hooked_own = m->bus_hook && debug_bus_wrappers_installed(m) &&
                            m->saved_mem_read == machine_mem_read && m->saved_mem_write == machine_mem_write &&
                            m->saved_io_read == machine_io_read && m->saved_io_write == machine_io_write;
    if (hooked_own) {
        const hook_watch watch{m, test_bps, use_hook};
        if (hook_wants(m, ADAMCORE_BUS_MEM_READ)) return run_line_watched<debug_bus<true, true>>(m, steps, watch);
        return run_line_watched<debug_bus<true, false>>(m, steps, watch);
    }
    return run_line_on_callbacks(m, steps, use_bps, use_hook);
}

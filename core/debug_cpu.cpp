// The debug run's instruction loop: one instruction at a time, with the
// execute-breakpoint test and the execute hook before each, on the machine's
// own inline bus (and the bus hook called from it while one is installed)
// instead of an indirect call per memory access. Behaves exactly as stepping
// with z80_step through the processor's bus callbacks would.
#include "core/debug_cpu.h"

#include "core/machine.h"
#include "core/z80_exec.h"

namespace {

bool bp_is_set(const adamcore* m, uint16_t addr) { return (m->bp_map[addr >> 6] >> (addr & 63)) & 1; }

adamcore* machine(z80_cpu& c) { return static_cast<adamcore*>(c.ctx); }

// Memory through the decoded pages, as the plain frame's bus does, and the
// bus hook around every access when Hooked: reads report the value read,
// writes are reported before they happen.
template <bool Handlers, bool Hooked>
struct debug_bus {
    static uint8_t read(z80_cpu& c, uint16_t a) {
        adamcore* m = machine(c);
        const uintptr_t base = m->rbase[a >> ADAMCORE_PAGE_SHIFT];
        const uint8_t v = (Handlers && base == 0) ? machine_mem_read(c.ctx, a)
                                                  : *reinterpret_cast<const uint8_t*>(base + a);
        if (Hooked) m->bus_hook(m->bus_hook_user, ADAMCORE_BUS_MEM_READ, a, v);
        return v;
    }
    static void write(z80_cpu& c, uint16_t a, uint8_t v) {
        adamcore* m = machine(c);
        if (Hooked) m->bus_hook(m->bus_hook_user, ADAMCORE_BUS_MEM_WRITE, a, v);
        const uintptr_t base = m->wbase[a >> ADAMCORE_PAGE_SHIFT];
        if (Handlers && base == 0) machine_mem_write(c.ctx, a, v);
        else *reinterpret_cast<uint8_t*>(base + a) = v;
    }
    static uint8_t in(z80_cpu& c, uint16_t p) {
        const uint8_t v = machine_io_read(c.ctx, p);
        if (Hooked) machine(c)->bus_hook(machine(c)->bus_hook_user, ADAMCORE_BUS_IO_READ, p, v);
        return v;
    }
    static void out(z80_cpu& c, uint16_t p, uint8_t v) {
        if (Hooked) machine(c)->bus_hook(machine(c)->bus_hook_user, ADAMCORE_BUS_IO_WRITE, p, v);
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

template <class B>
int run_line(adamcore* m, int& steps, bool use_bps, bool use_hook) {
    z80_cpu& c = m->cpu;
    const uint64_t deadline = m->line_deadline;
    const bool test_bps = use_bps && m->bp_count > 0;
    while (c.cycles < deadline) {
        const uint16_t pc = c.pc;
        if (test_bps && bp_is_set(m, pc)) return ADAMCORE_RUN_BREAKPOINT;
        if (use_hook && m->exec_hook && m->exec_hook(m->exec_hook_user, m, pc) != 0) return ADAMCORE_RUN_HOOK_STOP;
        c.cycles += static_cast<uint64_t>(z80_internal::step<B>(c));
        if (steps != 0 && --steps == 0) return ADAMCORE_RUN_STEPS_DONE;
    }
    return DEBUG_LINE_END;
}

template <bool Hooked>
int run_line_on_machine_bus(adamcore* m, int& steps, bool use_bps, bool use_hook) {
    if (m->cart_ops_installed) return run_line<debug_bus<true, Hooked>>(m, steps, use_bps, use_hook);
    return run_line<debug_bus<false, Hooked>>(m, steps, use_bps, use_hook);
}

}  // namespace

int debug_run_line(adamcore* m, int& steps, bool use_bps, bool use_hook) {
    const z80_cpu& c = m->cpu;
    const bool own = c.mem_read == machine_mem_read && c.mem_write == machine_mem_write &&
                     c.io_read == machine_io_read && c.io_write == machine_io_write;
    if (own) return run_line_on_machine_bus<false>(m, steps, use_bps, use_hook);
    const bool hooked_own = m->bus_hook && debug_bus_wrappers_installed(m) &&
                            m->saved_mem_read == machine_mem_read && m->saved_mem_write == machine_mem_write &&
                            m->saved_io_read == machine_io_read && m->saved_io_write == machine_io_write;
    if (hooked_own) return run_line_on_machine_bus<true>(m, steps, use_bps, use_hook);
    return run_line<callback_bus>(m, steps, use_bps, use_hook);
}

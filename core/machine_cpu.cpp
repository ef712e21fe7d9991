// The processor on the machine's own bus: memory through the decoded page
// tables, inline, and ports through the port map, with no indirect call per
// access. The frame loop uses it while the bus callbacks in the processor are
// the machine's own; once anything else is installed (the debugger's bus
// hook) the callbacks are what the guest must go through, so they are used.
#include <cstddef>
#include <type_traits>

#include "core/machine.h"
#include "core/z80_exec.h"

namespace {

// Memory is RAM, ROM and the cartridge, whose hardware sees only its own
// address lines: none of it can raise an interrupt or look at the processor.
// Without cartridge handlers no page is a handler's, so that variant skips
// the test.
// The processor record is the machine's first member, so the machine (and
// its page tables) is found from it without loading `ctx`.
static_assert(std::is_standard_layout_v<adamcore> && offsetof(adamcore, cpu) == 0);

template <bool Handlers>
struct machine_bus {
    static constexpr bool quiet_memory = true;

    static adamcore* machine(z80_cpu& c) { return reinterpret_cast<adamcore*>(&c); }

    static uint8_t read(z80_cpu& c, uint16_t a) {
        const size_t addr = a;
        const uintptr_t base = machine(c)->rbase[addr >> ADAMCORE_PAGE_SHIFT];
        if (Handlers && base == 0) [[unlikely]] return machine_mem_read(c.ctx, a);
        return *reinterpret_cast<const uint8_t*>(base + addr);
    }
    static void write(z80_cpu& c, uint16_t a, uint8_t v) {
        const size_t addr = a;
        const uintptr_t base = machine(c)->wbase[addr >> ADAMCORE_PAGE_SHIFT];
        if (Handlers && base == 0) [[unlikely]] return machine_mem_write(c.ctx, a, v);
        *reinterpret_cast<uint8_t*>(base + addr) = v;
    }
    static uint8_t in(z80_cpu& c, uint16_t p) { return machine_io_read(c.ctx, p); }
    static void out(z80_cpu& c, uint16_t p, uint8_t v) { machine_io_write(c.ctx, p, v); }
    // A run that reached the end of the frame loop's scan line goes on into
    // the next one (after its end and start) when nothing calls for the
    // interrupt check, exactly as the frame loop's next run would start.
    static bool run_on(z80_cpu& c, uint64_t& limit) {
        adamcore* m = machine(c);
        if (m->run_line + 1 >= ADAMCORE_LINES_PER_FRAME || c.cycles < machine_line_end(m, m->run_line)) return false;
        machine_next_line(m);
        if (c.nmi_pending || (c.irq_line && c.iff1) || c.halted) return false;
        limit = machine_line_end(m, m->run_line);
        if (c.cycles >= limit) return false;
        c.ei_delay = 0;
        return true;
    }
    // The video chip's data port (0xA0-0xBF, even) on both machines: a
    // program filling video RAM writes it every few instructions, and it
    // cannot raise the interrupt.
    static bool out_plain(z80_cpu& c, uint16_t p, uint8_t v) {
        if ((p & 0xE1) != 0xA0) return false;
        tms_write_data(&machine(c)->vdp, v);
        return true;
    }
};

bool own_callbacks(const z80_cpu& c) {
    return c.mem_read == machine_mem_read && c.mem_write == machine_mem_write && c.io_read == machine_io_read &&
           c.io_write == machine_io_write;
}

}  // namespace

void machine_run_cpu(adamcore* m, uint64_t until) {
    if (!own_callbacks(m->cpu)) z80_run(&m->cpu, until);
    else if (m->cart_ops_installed) z80_run_on<machine_bus<true>>(&m->cpu, until);
    else z80_run_on<machine_bus<false>>(&m->cpu, until);
}

// Z80 execution through the bus callbacks of z80_cpu: the public z80_step and
// z80_run. The instruction engine itself is in z80_exec.h.
#include "core/z80.h"

#include "core/z80_exec.h"

namespace {

struct callback_bus {
    static uint8_t read(z80_cpu& c, uint16_t a) { return c.mem_read(c.ctx, a); }
    static void write(z80_cpu& c, uint16_t a, uint8_t v) { c.mem_write(c.ctx, a, v); }
    static uint8_t in(z80_cpu& c, uint16_t p) { return c.io_read(c.ctx, p); }
    static void out(z80_cpu& c, uint16_t p, uint8_t v) { c.io_write(c.ctx, p, v); }
};

}  // namespace

void z80_reset(z80_cpu* cpu) {
    cpu->a = cpu->f = 0xFF;
    cpu->sp = 0xFFFF;
    cpu->pc = 0;
    cpu->wz = 0;
    cpu->i = cpu->r = 0;
    cpu->iff1 = cpu->iff2 = 0;
    cpu->im = 0;
    cpu->q = 0;
    cpu->halted = 0;
    cpu->ei_delay = 0;
    cpu->irq_line = 0;
    cpu->nmi_pending = 0;
}

void z80_run(z80_cpu* cpu, uint64_t until) { z80_run_on<callback_bus>(cpu, until); }

// Every step takes at least 4 T-states, so running to one past the current
// count executes exactly one.
int z80_step(z80_cpu* cpu) {
    const uint64_t before = cpu->cycles;
    z80_run(cpu, before + 1);
    return static_cast<int>(cpu->cycles - before);
}

void z80_nmi(z80_cpu* cpu) { cpu->nmi_pending = 1; }

void z80_set_irq(z80_cpu* cpu, int asserted, uint8_t data) {
    cpu->irq_line = asserted != 0 ? 1 : 0;
    cpu->irq_data = data;
}

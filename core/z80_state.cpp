// The processor's part of a save state.
#include "core/state_io.h"
#include "core/z80.h"

// The sixteen 8-bit registers are written as one block: the main set first, then the alternate
// set. z80_state_load's dst table expects this exact order, so changing either side breaks saves
// already written.
void z80_state_save(const z80_cpu* c, state_writer* w) {
    const uint8_t regs[16] = {c->a, c->f, c->b, c->c, c->d, c->e, c->h, c->l,
                              c->a_, c->f_, c->b_, c->c_, c->d_, c->e_, c->h_, c->l_};
    w->bytes(regs, sizeof regs);
    w->u16(c->ix);
    w->u16(c->iy);
    w->u16(c->sp);
    w->u16(c->pc);
    w->u16(c->wz);
    // Eleven single-byte latches follow the five 16-bit registers. The load reads them back by
    // index 0 to 10, so this array's order is the format.
    const uint8_t latches[11] = {c->i, c->r, c->iff1, c->iff2, c->im, c->q,
                                 c->halted, c->ei_delay, c->irq_line, c->irq_data, c->nmi_pending};
    w->bytes(latches, sizeof latches);
    w->u64(c->cycles);
}

int z80_state_load(state_reader* r, z80_cpu* c) {
    uint8_t regs[16];
    r->bytes(regs, sizeof regs);
    uint8_t* dst[16] = {&c->a, &c->f, &c->b, &c->c, &c->d, &c->e, &c->h, &c->l,
                        &c->a_, &c->f_, &c->b_, &c->c_, &c->d_, &c->e_, &c->h_, &c->l_};
    for (int k = 0; k < 16; ++k) *dst[k] = regs[k];
    c->ix = r->u16();
    c->iy = r->u16();
    c->sp = r->u16();
    c->pc = r->u16();
    c->wz = r->u16();
    uint8_t l[11];
    r->bytes(l, sizeof l);
    c->i = l[0];
    c->r = l[1];
    c->iff1 = l[2];
    c->iff2 = l[3];
    c->im = l[4];
    c->q = l[5];
    c->halted = l[6];
    c->ei_delay = l[7];
    c->irq_line = l[8];
    c->irq_data = l[9];
    c->nmi_pending = l[10];
    c->cycles = r->u64();
    // Each flag stored as a byte must be 0 or 1, and the interrupt mode must be at most 2. Any
    // other byte, or a failed read anywhere, returns -1, but the fields have already been written
    // into c by then.
    const bool flags_ok = c->iff1 <= 1 && c->iff2 <= 1 && c->halted <= 1 && c->ei_delay <= 1 && c->irq_line <= 1 &&
                          c->nmi_pending <= 1;
    return (!r->failed && flags_ok && c->im <= 2) ? 0 : -1;
}

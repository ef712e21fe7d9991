// Zilog Z80 processor.
//
// The processor executes one instruction (or one interrupt acceptance, or one
// halted refresh cycle) per z80_step and counts T-states in `cycles`. It knows
// nothing of the machine around it: memory and ports are reached through the
// four bus callbacks, which receive `ctx`.
//
// Emulated: every documented and undocumented instruction (SLL, IXh/IXl/IYh/IYl,
// DD CB copy-to-register forms, ED mirrors), the undocumented flag bits 3 (X)
// and 5 (Y), the internal memory pointer WZ that leaks into them, the Q latch
// that decides them for SCF/CCF, the block-repeat flag rules, the R register,
// interrupt modes 0-2, the EI delay, HALT and NMI.
//
// Not emulated: the bus cycle by cycle (accesses happen at instruction
// granularity, with no wait states or contention), and IM 0 with an arbitrary
// instruction on the bus (only RST opcodes are executed; anything else
// behaves as RST 38h).
//
// Driving it: fill in ctx and the callbacks, call z80_reset, then z80_step in
// a loop (or z80_run). z80_nmi latches an NMI edge; z80_set_irq drives the
// level-sensitive maskable interrupt line. A host that owns its memory map may
// instead run the same engine on a bus type of its own, with no call per
// access (z80_run_on in z80_exec.h).
#pragma once

#include <cstdint>

struct z80_cpu {
    // Main and alternate sets, each pair low byte first: on a little-endian
    // host the compiler then reads and writes BC, DE and HL as one word.
    uint8_t f, a, c, b, e, d, l, h;          // main set; AF, BC, DE, HL pairs
    uint8_t f_, a_, c_, b_, e_, d_, l_, h_;  // alternate set
    uint16_t ix, iy, sp, pc;
    uint16_t wz;                              // internal memory pointer (MEMPTR)
    uint8_t i, r;
    uint8_t iff1, iff2;
    uint8_t im;
    uint8_t q;         // flags written by the last instruction, 0 if none
    uint8_t halted;
    uint8_t ei_delay;  // EI blocks maskable interrupts for one instruction
    uint8_t irq_line;
    uint8_t irq_data;  // byte on the bus during an interrupt acknowledge
    uint8_t nmi_pending;
    uint64_t cycles;   // T-states executed since creation

    void* ctx;
    uint8_t (*mem_read)(void* ctx, uint16_t addr);
    void (*mem_write)(void* ctx, uint16_t addr, uint8_t value);
    uint8_t (*io_read)(void* ctx, uint16_t port);
    void (*io_write)(void* ctx, uint16_t port, uint8_t value);
};

// Flag bits of F.
enum : uint8_t {
    Z80_CF = 0x01,
    Z80_NF = 0x02,
    Z80_PF = 0x04,  // parity / overflow
    Z80_XF = 0x08,  // undocumented bit 3
    Z80_HF = 0x10,
    Z80_YF = 0x20,  // undocumented bit 5
    Z80_ZF = 0x40,
    Z80_SF = 0x80,
};

void z80_reset(z80_cpu* cpu);
int z80_step(z80_cpu* cpu);
// Steps until `cycles` reaches `until` (the last instruction may end past it).
void z80_run(z80_cpu* cpu, uint64_t until);
void z80_nmi(z80_cpu* cpu);
// A halted processor with no interrupt due only repeats its refresh cycle
// of 4 T-states. z80_halted_cycles runs `n` of them at once;
// z80_run_halted runs all of them up to `until`, as z80_run would, and
// returns 1, or returns 0, doing nothing, when the processor is not so.
inline void z80_halted_cycles(z80_cpu* cpu, uint64_t n) {
    cpu->ei_delay = 0;
    cpu->q = 0;
    cpu->r = static_cast<uint8_t>((cpu->r & 0x80) | ((cpu->r + n) & 0x7F));
    cpu->cycles += 4 * n;
}
inline int z80_run_halted(z80_cpu* cpu, uint64_t until) {
    if (!cpu->halted || cpu->nmi_pending || (cpu->irq_line && cpu->iff1)) return 0;
    if (cpu->cycles < until) z80_halted_cycles(cpu, (until - cpu->cycles + 3) / 4);
    return 1;
}
void z80_set_irq(z80_cpu* cpu, int asserted, uint8_t data);

// Save state (z80_state.cpp): every register, latch and the T-state count;
// the bus callbacks and ctx are the host's and stay as they are. Loading
// reads into `cpu` (a staging copy) and returns 0, or -1 for values no
// processor can hold.
struct state_writer;
struct state_reader;
void z80_state_save(const z80_cpu* cpu, state_writer* w);
int z80_state_load(state_reader* r, z80_cpu* cpu);

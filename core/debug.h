// The machine's debug interface: running instruction by instruction with
// execute breakpoints and an execute hook, observing every bus access, reading
// and writing registers and memory without side effects, and reading the
// state of the video processor, the sound chips, the Super Game Module and the
// controllers, including a per-line log of the video registers.
//
// Everything here runs on the emulation thread (the debugger drives the frame
// from there) or reads plain fields between frames. With no hook installed the
// plain adamcore_run_frame path pays nothing for any of it.
#pragma once

#include <cstdint>

#include "core/adamcore.h"

struct tms9928a;

// adamcore_debug_run results.
enum : int {
    ADAMCORE_RUN_FRAME_DONE = 0,  // the frame finished
    ADAMCORE_RUN_BREAKPOINT = 1,  // execute breakpoint at PC; the instruction has not run
    ADAMCORE_RUN_STEPS_DONE = 2,  // the step count ran out
    ADAMCORE_RUN_HOOK_STOP = 3,   // the execute hook asked to stop at PC
};

// Bus hook kinds.
enum : int {
    ADAMCORE_BUS_MEM_READ = 0,
    ADAMCORE_BUS_MEM_WRITE = 1,
    ADAMCORE_BUS_IO_READ = 2,
    ADAMCORE_BUS_IO_WRITE = 3,
};

// Access kinds a bus hook may ask for (adamcore_set_bus_hook_kinds).
enum : unsigned {
    ADAMCORE_BUS_WANT_MEM_READ = 1u << ADAMCORE_BUS_MEM_READ,
    ADAMCORE_BUS_WANT_MEM_WRITE = 1u << ADAMCORE_BUS_MEM_WRITE,
    ADAMCORE_BUS_WANT_IO_READ = 1u << ADAMCORE_BUS_IO_READ,
    ADAMCORE_BUS_WANT_IO_WRITE = 1u << ADAMCORE_BUS_IO_WRITE,
    ADAMCORE_BUS_WANT_ALL = 0x0F,
};

// In the processor record's own order, so that reading them is a copy.
struct adamcore_regs {
    uint8_t f, a, c, b, e, d, l, h;
    uint8_t f_, a_, c_, b_, e_, d_, l_, h_;
    uint16_t ix, iy, sp, pc, wz;
    uint8_t i, r, iff1, iff2, im, halted;
    uint64_t cycles;  // read only: adamcore_set_regs leaves it alone
};

using adamcore_exec_hook_fn = int (*)(void* user, adamcore* m, uint16_t pc);
using adamcore_bus_hook_fn = void (*)(void* user, int kind, uint16_t address, uint8_t value);

// Runs the current frame until it ends or something stops it; a stopped frame
// resumes at the same instruction and line on the next call (or is finished
// without breakpoints by adamcore_run_frame). steps = 0: no step limit.
int adamcore_debug_run(adamcore* m, int steps, int use_bps, int* changed_out);

void adamcore_bp_set(adamcore* m, uint16_t addr);
void adamcore_bp_clear(adamcore* m, uint16_t addr);
void adamcore_bp_clear_all(adamcore* m);
int adamcore_bp_count(adamcore* m);

void adamcore_set_exec_hook(adamcore* m, adamcore_exec_hook_fn hook, void* user);
void adamcore_set_bus_hook(adamcore* m, adamcore_bus_hook_fn hook, void* user);
// The same, calling the hook only for the access kinds in `kinds` (the
// ADAMCORE_BUS_WANT_* bits): a hook that watches writes alone costs the
// reads nothing. adamcore_set_bus_hook asks for all four.
void adamcore_set_bus_hook_kinds(adamcore* m, adamcore_bus_hook_fn hook, void* user, unsigned kinds);
// During a debug run, the address of the instruction being executed: what a
// bus hook reports as the instruction that made the access.
uint16_t adamcore_debug_insn_pc(adamcore* m);

void adamcore_get_regs(adamcore* m, adamcore_regs* out);
// What an instruction trace records before each instruction, in one call: the
// registers, the four bytes at PC (read as adamcore_peek_block does) and the
// beam line as adamcore_debug_beam reports it.
void adamcore_debug_trace_point(adamcore* m, adamcore_regs* regs_out, uint8_t* bytes_out, int* line_out);
void adamcore_set_regs(adamcore* m, const adamcore_regs* in);

uint8_t adamcore_peek(adamcore* m, uint16_t addr);
void adamcore_peek_block(adamcore* m, uint16_t addr, uint8_t* buf, int len);
void adamcore_poke(adamcore* m, uint16_t addr, uint8_t value);

void adamcore_get_machine_state(adamcore* m, uint8_t* mem_ctl_out, uint8_t* an_ctl_out, int* game_out);
tms9928a* adamcore_vdp_vram(adamcore* m);
void adamcore_vdp_state(adamcore* m, uint8_t* regs_out, uint8_t* status_out, uint16_t* addr_out);
uint32_t adamcore_vdp_latch_state(adamcore* m);
const uint16_t* adamcore_palette565(adamcore* m);

void adamcore_debug_beam(adamcore* m, int* line_out, uint64_t* frame_out);
int adamcore_debug_beam_tstate(adamcore* m);

void adamcore_vdp_line_capture_enable(adamcore* m, int on);
int adamcore_vdp_line_regs(adamcore* m, int line, uint8_t* regs_out, uint8_t* status_out, uint64_t* frame_out);

// 12 bytes: latched register; the three tone periods (16-bit, host order,
// from the second byte on); noise control; three tone attenuations; noise
// attenuation.
constexpr int ADAMCORE_SN_STATE_SIZE = 12;
void adamcore_psg_sn_state(adamcore* m, uint8_t* out);
// 20 bytes: SGM active, upper RAM flag, lower RAM flag, AY latch, AY R0-R15.
constexpr int ADAMCORE_SGM_STATE_SIZE = 20;
void adamcore_sgm_state(adamcore* m, uint8_t* out);
// 16 bytes: Q, ei_delay, irq_line, nmi_pending, 4 bytes padding, then the
// 64-bit count of frame NMIs (host order).
constexpr int ADAMCORE_CPU_AUX_SIZE = 16;
void adamcore_cpu_aux(adamcore* m, uint8_t* out);
void adamcore_controller_state(adamcore* m, uint16_t* words_out, uint8_t* mode_out);

// Used by adamcore_run_frame to finish a frame a debug run left in progress.
int adamcore_debug_finish_frame(adamcore* m);

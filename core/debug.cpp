// The machine's debug interface: the resumable debug frame, breakpoints, hooks
// and side-effect-free state access.
#include "core/debug.h"

#include <cstring>

#include "core/debug_cpu.h"
#include "core/machine.h"

namespace {

// The breakpoint bitmap holds 64 addresses per 64-bit word: address 0x1234 (4660) lives in word 72
// (4660 >> 6), bit 52 (4660 & 63).
bool bp_is_set(const adamcore* m, uint16_t addr) { return (m->bp_map[addr >> 6] >> (addr & 63)) & 1; }

// Runs the frame in progress (starting one if needed) instruction by
// instruction until it ends or a breakpoint, the hook or the step count stops it.
int debug_run(adamcore* m, int steps, bool use_bps, bool use_hook, int* changed_out) {
    // Cleared first so that every return short of a frame's end (breakpoint, hook, step count)
    // reports no change; only the frame-end branch below sets it.
    if (changed_out) *changed_out = 0;
    // A pending reset is applied only here, when a new frame begins, never in the middle of a
    // frame that was stopped and resumed.
    if (!m->frame_in_progress) {
        machine_apply_pending_reset(m);
        m->frame_in_progress = 1;
        m->cur_line = 0;
        m->frame_start = m->cpu.cycles;
        m->line_deadline = m->cpu.cycles + ADAMCORE_CYCLES_PER_LINE;
    }
    for (;;) {
        // Any result other than DEBUG_LINE_END is passed up with frame_in_progress still set, so
        // the next call resumes in the same line instead of starting a new frame.
        const int rc = debug_run_line(m, steps, use_bps, use_hook);
        if (rc != DEBUG_LINE_END) return rc;
        // Called before cur_line is advanced, so the line that just ended is the one passed.
        machine_end_line(m, m->cur_line);
        m->cur_line += 1;
        // After the last line the frame is closed and the state reset, so the next call starts a
        // fresh frame through the branch above.
        if (m->cur_line == ADAMCORE_LINES_PER_FRAME) {
            const int changed = machine_end_frame(m);
            m->frame_in_progress = 0;
            m->cur_line = 0;
            if (changed_out) *changed_out = changed;
            return ADAMCORE_RUN_FRAME_DONE;
        }
        // The deadline is taken from frame_start rather than from the current cycle count, so an
        // instruction that overruns one line does not shift the later ones: with cur_line now 2
        // the deadline is frame_start + 3 * ADAMCORE_CYCLES_PER_LINE.
        m->line_deadline = m->frame_start + static_cast<uint64_t>(ADAMCORE_CYCLES_PER_LINE) * (m->cur_line + 1);
        machine_begin_line(m, m->cur_line);
    }
}

// Bus wrappers, installed while a bus hook is: reads report the value read,
// writes are reported before they happen.
uint8_t hooked_mem_read(void* ctx, uint16_t addr) {
    // ctx is the pointer the CPU passes to every bus callback; the wrapper treats it as the
    // machine and forwards it unchanged to the saved callback.
    adamcore* m = static_cast<adamcore*>(ctx);
    const uint8_t v = m->saved_mem_read(ctx, addr);
    if (m->bus_hook_kinds & ADAMCORE_BUS_WANT_MEM_READ) m->bus_hook(m->bus_hook_user, ADAMCORE_BUS_MEM_READ, addr, v);
    return v;
}
// The hook is called before the saved write, so it sees the new value while memory still holds the
// old one.
void hooked_mem_write(void* ctx, uint16_t addr, uint8_t value) {
    adamcore* m = static_cast<adamcore*>(ctx);
    if (m->bus_hook_kinds & ADAMCORE_BUS_WANT_MEM_WRITE)
        m->bus_hook(m->bus_hook_user, ADAMCORE_BUS_MEM_WRITE, addr, value);
    m->saved_mem_write(ctx, addr, value);
}
uint8_t hooked_io_read(void* ctx, uint16_t port) {
    adamcore* m = static_cast<adamcore*>(ctx);
    const uint8_t v = m->saved_io_read(ctx, port);
    if (m->bus_hook_kinds & ADAMCORE_BUS_WANT_IO_READ) m->bus_hook(m->bus_hook_user, ADAMCORE_BUS_IO_READ, port, v);
    return v;
}
void hooked_io_write(void* ctx, uint16_t port, uint8_t value) {
    adamcore* m = static_cast<adamcore*>(ctx);
    if (m->bus_hook_kinds & ADAMCORE_BUS_WANT_IO_WRITE)
        m->bus_hook(m->bus_hook_user, ADAMCORE_BUS_IO_WRITE, port, value);
    m->saved_io_write(ctx, port, value);
}

}  // namespace

// All four callbacks must be the wrappers; any one replaced since makes this false.
bool debug_bus_wrappers_installed(const adamcore* m) {
    const z80_cpu& c = m->cpu;
    return c.mem_read == hooked_mem_read && c.mem_write == hooked_mem_write && c.io_read == hooked_io_read &&
           c.io_write == hooked_io_write;
}

int adamcore_debug_run(adamcore* m, int steps, int use_bps, int* changed_out) {
    return debug_run(m, steps, use_bps != 0, true, changed_out);
}

// Runs to the end of the frame without breakpoints or the exec hook; returns machine_end_frame's
// result, or 0 when the run stopped before the frame ended.
int adamcore_debug_finish_frame(adamcore* m) {
    int changed = 0;
    debug_run(m, 0, false, false, &changed);
    return changed;
}

void adamcore_bp_set(adamcore* m, uint16_t addr) {
    // The early return keeps bp_count equal to the number of set bits, so setting an address twice
    // counts it once.
    if (bp_is_set(m, addr)) return;
    m->bp_map[addr >> 6] |= 1ull << (addr & 63);
    ++m->bp_count;
}

void adamcore_bp_clear(adamcore* m, uint16_t addr) {
    // Same guard as in adamcore_bp_set: clearing an unset address leaves the count alone.
    if (!bp_is_set(m, addr)) return;
    m->bp_map[addr >> 6] &= ~(1ull << (addr & 63));
    --m->bp_count;
}

void adamcore_bp_clear_all(adamcore* m) {
    m->bp_map.fill(0);
    m->bp_count = 0;
}

int adamcore_bp_count(adamcore* m) { return m->bp_count; }

void adamcore_set_exec_hook(adamcore* m, adamcore_exec_hook_fn hook, void* user) {
    m->exec_hook = hook;
    // The user pointer is dropped along with the hook, so no stale pointer is kept.
    m->exec_hook_user = hook ? user : nullptr;
}

void adamcore_set_bus_hook(adamcore* m, adamcore_bus_hook_fn hook, void* user) {
    adamcore_set_bus_hook_kinds(m, hook, user, ADAMCORE_BUS_WANT_ALL);
}

void adamcore_set_bus_hook_kinds(adamcore* m, adamcore_bus_hook_fn hook, void* user, unsigned kinds) {
    z80_cpu& c = m->cpu;
    if (hook == nullptr) {
        // The saved callbacks are restored only when a hook was installed; otherwise the saved
        // fields hold nothing worth restoring.
        if (m->bus_hook) {
            c.mem_read = m->saved_mem_read;
            c.mem_write = m->saved_mem_write;
            c.io_read = m->saved_io_read;
            c.io_write = m->saved_io_write;
        }
        m->bus_hook = nullptr;
        m->bus_hook_user = nullptr;
        m->bus_hook_kinds = 0;
        return;
    }
    // Saving only when no hook is present keeps the wrappers from being saved as the originals,
    // which would make every access call itself.
    if (m->bus_hook == nullptr) {  // replacing a hook keeps the callbacks saved the first time
        m->saved_mem_read = c.mem_read;
        m->saved_mem_write = c.mem_write;
        m->saved_io_read = c.io_read;
        m->saved_io_write = c.io_write;
        c.mem_read = hooked_mem_read;
        c.mem_write = hooked_mem_write;
        c.io_read = hooked_io_read;
        c.io_write = hooked_io_write;
    }
    m->bus_hook = hook;
    m->bus_hook_user = user;
    // Unknown bits are masked off; kinds 0 leaves the wrappers in place but reports nothing.
    m->bus_hook_kinds = kinds & ADAMCORE_BUS_WANT_ALL;
}

uint16_t adamcore_debug_insn_pc(adamcore* m) { return m->insn_pc; }

void adamcore_get_regs(adamcore* m, adamcore_regs* out) {
    const z80_cpu& c = m->cpu;
    *out = adamcore_regs{.f = c.f, .a = c.a, .c = c.c, .b = c.b, .e = c.e, .d = c.d, .l = c.l, .h = c.h,
                         .f_ = c.f_, .a_ = c.a_, .c_ = c.c_, .b_ = c.b_, .e_ = c.e_, .d_ = c.d_, .l_ = c.l_,
                         .h_ = c.h_, .ix = c.ix, .iy = c.iy, .sp = c.sp, .pc = c.pc, .wz = c.wz, .i = c.i,
                         .r = c.r, .iff1 = c.iff1, .iff2 = c.iff2, .im = c.im, .halted = c.halted,
                         .cycles = c.cycles};
}

void adamcore_debug_trace_point(adamcore* m, adamcore_regs* regs_out, uint8_t* bytes_out, int* line_out) {
    adamcore_get_regs(m, regs_out);
    const uint16_t pc = m->cpu.pc;
    // An rbase entry, when nonzero, is a base to which the full address is added to reach the
    // byte; 0 sends the page through machine_peek.
    const uintptr_t base = m->rbase[pc >> ADAMCORE_PAGE_SHIFT];
    // The direct copy is taken only when all four bytes lie in one directly-read page; an offset
    // of page - 3 or more would run into the next page, so those cases take the byte-by-byte path.
    if (base != 0 && (pc & ((1u << ADAMCORE_PAGE_SHIFT) - 1)) <= (1u << ADAMCORE_PAGE_SHIFT) - 4)
        std::memcpy(bytes_out, reinterpret_cast<const uint8_t*>(base + pc), 4);
    else
        adamcore_peek_block(m, pc, bytes_out, 4);
    *line_out = m->frame_in_progress ? m->cur_line : 0;
}

// The cycle count in the struct is ignored here, so the CPU's cycle count, and the frame timing
// built on it, stays as it was.
void adamcore_set_regs(adamcore* m, const adamcore_regs* in) {
    z80_cpu& c = m->cpu;
    c.a = in->a; c.f = in->f; c.b = in->b; c.c = in->c; c.d = in->d; c.e = in->e; c.h = in->h; c.l = in->l;
    c.a_ = in->a_; c.f_ = in->f_; c.b_ = in->b_; c.c_ = in->c_;
    c.d_ = in->d_; c.e_ = in->e_; c.h_ = in->h_; c.l_ = in->l_;
    c.ix = in->ix; c.iy = in->iy; c.sp = in->sp; c.pc = in->pc; c.wz = in->wz;
    c.i = in->i; c.r = in->r; c.iff1 = in->iff1; c.iff2 = in->iff2; c.im = in->im; c.halted = in->halted;
}

uint8_t adamcore_peek(adamcore* m, uint16_t addr) { return machine_peek(m, addr); }

void adamcore_peek_block(adamcore* m, uint16_t addr, uint8_t* buf, int len) {
    // The debugger's trace reads four bytes before every instruction: plain
    // memory pages are read directly, only a cartridge handler's through it.
    constexpr unsigned page = 1u << ADAMCORE_PAGE_SHIFT;
    const uintptr_t first = m->rbase[addr >> ADAMCORE_PAGE_SHIFT];
    // The whole block is copied at once only when it starts in a directly-read page and ends
    // inside it.
    if (first != 0 && len > 0 && (addr & (page - 1)) + static_cast<unsigned>(len) <= page) {
        std::memcpy(buf, reinterpret_cast<const uint8_t*>(first + addr), static_cast<size_t>(len));
        return;
    }
    for (int k = 0; k < len; ++k) {
        // The uint16_t cast wraps at the top of memory: addr 0xFFFE with len 4 reads 0xFFFE,
        // 0xFFFF, 0x0000 and 0x0001.
        const uint16_t a = static_cast<uint16_t>(addr + k);
        const uintptr_t base = m->rbase[a >> ADAMCORE_PAGE_SHIFT];
        buf[k] = base ? *reinterpret_cast<const uint8_t*>(base + a) : machine_peek(m, a);
    }
}

void adamcore_poke(adamcore* m, uint16_t addr, uint8_t value) { machine_poke(m, addr, value); }

// Each output is optional; a null pointer is skipped.
void adamcore_get_machine_state(adamcore* m, uint8_t* mem_ctl_out, uint8_t* an_ctl_out, int* game_out) {
    if (mem_ctl_out) *mem_ctl_out = m->mem_ctl;
    if (an_ctl_out) *an_ctl_out = m->an_ctl;
    if (game_out) *game_out = m->booted_as_game;
}

tms9928a* adamcore_vdp_vram(adamcore* m) { return &m->vdp; }

void adamcore_vdp_state(adamcore* m, uint8_t* regs_out, uint8_t* status_out, uint16_t* addr_out) {
    if (regs_out) std::memcpy(regs_out, m->vdp.regs, sizeof m->vdp.regs);
    if (status_out) *status_out = m->vdp.status;
    if (addr_out) *addr_out = m->vdp.addr;
}

// One field per byte: latch_byte in bits 0-7, latch_full in 8-15, read_buffer in 16-23 and int_out
// in 24-31.
uint32_t adamcore_vdp_latch_state(adamcore* m) {
    const tms9928a& v = m->vdp;
    return static_cast<uint32_t>(v.latch_byte) | static_cast<uint32_t>(v.latch_full) << 8 |
           static_cast<uint32_t>(v.read_buffer) << 16 | static_cast<uint32_t>(v.int_out) << 24;
}

const uint16_t* adamcore_palette565(adamcore* m) { return m->palette565; }

void adamcore_debug_beam(adamcore* m, int* line_out, uint64_t* frame_out) {
    if (line_out) *line_out = m->frame_in_progress ? m->cur_line : 0;
    if (frame_out) *frame_out = m->frame_count;
}

int adamcore_debug_beam_tstate(adamcore* m) {
    if (!m->frame_in_progress) return 0;
    // T-states are counted from the line's nominal start within the frame, 0 when no frame is in
    // progress.
    const uint64_t line_start = m->frame_start + static_cast<uint64_t>(ADAMCORE_CYCLES_PER_LINE) * m->cur_line;
    return static_cast<int>(m->cpu.cycles - line_start);
}

void adamcore_vdp_line_capture_enable(adamcore* m, int on) {
    m->line_capture = on ? 1 : 0;
    // Turning capture off empties the log, so adamcore_vdp_line_regs returns 0 for every line
    // until lines are logged again.
    if (!on) m->line_log.fill(adamcore_line_entry{});
}

int adamcore_vdp_line_regs(adamcore* m, int line, uint8_t* regs_out, uint8_t* status_out, uint64_t* frame_out) {
    if (line < 0 || line >= ADAMCORE_LINES_PER_FRAME) return 0;
    const adamcore_line_entry& e = m->line_log[static_cast<size_t>(line)];
    // An entry whose frame is 0 has never been filled.
    if (e.frame == 0) return 0;
    if (regs_out) std::memcpy(regs_out, e.regs, sizeof e.regs);
    if (status_out) *status_out = e.status;
    if (frame_out) *frame_out = e.frame;
    return 1;
}

// Twelve bytes: the latch at 0, the three tone periods at 1-6 as two bytes each in host order, the
// noise control at 7 and the four attenuations at 8-11.
void adamcore_psg_sn_state(adamcore* m, uint8_t* out) {
    const sn76489& sn = m->sn_shadow;
    out[0] = sn.latched;
    for (int k = 0; k < 3; ++k) std::memcpy(out + 1 + 2 * k, &sn.period[k], 2);
    out[7] = sn.noise_ctl;
    for (int k = 0; k < 4; ++k) out[8 + k] = sn.atten[k];
}

void adamcore_sgm_state(adamcore* m, uint8_t* out) {
    // Byte 0 is 1 only when the machine runs as a Coleco and the SGM option is on.
    out[0] = (m->coleco && m->opts.sgm) ? 1 : 0;
    out[1] = m->sgm_upper_ram;
    out[2] = m->sgm_lower_ram;
    out[3] = m->ay_latch;
    std::memcpy(out + 4, m->ay_regs, sizeof m->ay_regs);
}

void adamcore_cpu_aux(adamcore* m, uint8_t* out) {
    // Zero-filled first so that bytes 4-7 and any bytes past the NMI count stay 0; the count goes
    // in bytes 8-15 in host order.
    std::memset(out, 0, ADAMCORE_CPU_AUX_SIZE);
    out[0] = m->cpu.q;
    out[1] = m->cpu.ei_delay;
    out[2] = m->cpu.irq_line;
    out[3] = m->cpu.nmi_pending;
    const uint64_t nmis = m->nmi_count;
    std::memcpy(out + 8, &nmis, sizeof nmis);
}

void adamcore_controller_state(adamcore* m, uint16_t* words_out, uint8_t* mode_out) {
    if (words_out) {
        // Relaxed atomic loads: each word is read whole, but the two words need not come from the
        // same moment.
        words_out[0] = m->joy[0].load(std::memory_order_relaxed);
        words_out[1] = m->joy[1].load(std::memory_order_relaxed);
    }
    if (mode_out) *mode_out = m->ctrl_mode;
}

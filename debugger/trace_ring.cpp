// The instruction ring and its trace and history views.
#include <algorithm>
#include <cstdio>
#include <new>

#include "debugger/debugger_internal.h"
#include "debugger/z80dasm.h"

namespace {

// The ring size is a power of two, so a running total masked with this gives the slot; for
// example, record number 70000 lands in slot 70000 & 65535 = 4464, overwriting the oldest entry
// once the ring is full.
constexpr uint64_t k_mask = ADAMDEBUG_RING_SIZE - 1;

// The high byte goes on top; for example, hi 0x12 and lo 0x34 give 0x1234.
uint16_t pair(uint8_t hi, uint8_t lo) { return static_cast<uint16_t>(hi << 8 | lo); }

// Switching a view on allocates the ring the first time (main lock, then
// the ring lock).
void set_switch(adamdebug* d, std::atomic<int>& which, int flag) {
    // Either switch being on makes sure the ring exists, and it is allocated only once. Turning
    // both switches off does not free it; ring_free does. If the nothrow allocation fails, the
    // ring stays null, so ring_record records nothing and copy_out returns 0.
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    which = flag ? 1 : 0;
    if (d->trace_on || d->history_on) {
        std::lock_guard<ring_spin_lock> ring(d->ring_lock);
        if (!d->ring) d->ring.reset(new (std::nothrow) ring_entry[ADAMDEBUG_RING_SIZE]());
    }
    d->generation.fetch_add(1);
}

// The ring keeps raw registers and the four bytes at PC. The instruction length comes from
// disassembling those bytes here, and iff packs IFF1 into bit 0 and IFF2 into bit 1.
adamdebug_trace_entry to_record(const ring_entry& e) {
    const adamcore_regs& g = e.regs;
    adamdebug_trace_entry r{};
    r.pc = g.pc;
    r.sp = g.sp;
    r.af = pair(g.a, g.f);
    r.bc = pair(g.b, g.c);
    r.de = pair(g.d, g.e);
    r.hl = pair(g.h, g.l);
    std::copy(e.bytes, e.bytes + 4, r.bytes);
    z80_dasm dasm;
    r.length = static_cast<uint8_t>(z80_disassemble(&dasm, g.pc, e.bytes));
    r.cycles = g.cycles;
    r.line = static_cast<int16_t>(e.line);
    r.ix = g.ix;
    r.iy = g.iy;
    r.af_ = pair(g.a_, g.f_);
    r.bc_ = pair(g.b_, g.c_);
    r.de_ = pair(g.d_, g.e_);
    r.hl_ = pair(g.h_, g.l_);
    r.i = g.i;
    r.r = g.r;
    r.im = g.im;
    r.iff = static_cast<uint8_t>((g.iff1 ? 1 : 0) | (g.iff2 ? 2 : 0));
    r.halted = g.halted ? 1 : 0;
    r.repeat = e.repeat;
    return r;
}

// The newest n entries, oldest first.
int copy_out(adamdebug* d, adamdebug_trace_entry* out, int capacity) {
    // The newest n entries are taken, from total - n upward, so they come out oldest first. For
    // example, a total of 70000 and a capacity of 100 copy records 69900 through 69999.
    if (d == nullptr || out == nullptr || capacity < 1) return 0;
    std::lock_guard<ring_spin_lock> ring(d->ring_lock);
    if (!d->ring) return 0;
    const uint64_t n = std::min<uint64_t>({static_cast<uint64_t>(capacity), d->ring_total, ADAMDEBUG_RING_SIZE});
    for (uint64_t k = 0; k < n; ++k) out[k] = to_record(d->ring[(d->ring_total - n + k) & k_mask]);
    return static_cast<int>(n);
}

// Only the total is reset, so old entries stay in memory but can no longer be reached. The trace
// and the history share this ring, so clearing either one clears both. The ring lock is released
// before the main lock is taken.
void clear(adamdebug* d) {
    if (d == nullptr) return;
    {
        std::lock_guard<ring_spin_lock> ring(d->ring_lock);
        d->ring_total = 0;
    }
    std::lock_guard<std::mutex> lock(d->lock);
    d->generation.fetch_add(1);
}

// The range test includes both ends in either order; for example, a = 0x8000 and b = 0x7000 match
// PC 0x7000 through 0x8000. Any unknown filter matches everything.
int match(const adamdebug_trace_entry* e, int filter, int a, int b) {
    if (filter == ADAMDEBUG_MATCH_RANGE) return e->pc >= std::min(a, b) && e->pc <= std::max(a, b);
    if (filter == ADAMDEBUG_MATCH_FLOW) {
        z80_dasm dasm;
        z80_disassemble(&dasm, e->pc, e->bytes);
        return (dasm.flags & (Z80_DASM_JUMP | Z80_DASM_CALL | Z80_DASM_RETURN)) ? 1 : 0;
    }
    return 1;
}

// snprintf returns the length it would have written, so a truncated result is clamped to what
// fits; for example, size 32 and n 60 give 31. A negative result leaves an empty string and
// returns 0.
int finish(char* buf, size_t size, int n) {
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    return std::min(n, static_cast<int>(size - 1));
}

}  // namespace

// Callers go through the ring lock here. The slot's repeat is reset because it may still hold an
// overwritten entry's count.
void ring_record(adamdebug* d, adamcore* core, uint16_t pc) {
    // Registers and bytes are copied as they are, straight into the ring;
    // the read-out converts them.
    std::lock_guard<ring_spin_lock> ring(d->ring_lock);
    if (!d->ring) return;
    if (d->ring_total > 0) {
        // A halted processor repeats its refresh cycle: counted on the newest entry.
        ring_entry& newest = d->ring[(d->ring_total - 1) & k_mask];
        // The repeat is counted only while the newest entry is halted at this same PC and the core
        // is still halted now. Leaving HALT records a fresh entry.
        if (newest.regs.halted && newest.regs.pc == pc) {
            adamcore_regs now;
            adamcore_get_regs(core, &now);
            if (now.halted) {
                ++newest.repeat;
                return;
            }
        }
    }
    ring_entry& e = d->ring[d->ring_total & k_mask];
    int line = 0;
    adamcore_debug_trace_point(core, &e.regs, e.bytes, &line);
    e.line = line;
    e.repeat = 0;
    ++d->ring_total;
}

// The ring is freed under the ring lock, so a concurrent ring_record sees null and returns.
void ring_free(adamdebug* d) {
    std::lock_guard<ring_spin_lock> ring(d->ring_lock);
    d->ring.reset();
}

void adamdebug_trace_enable(adamdebug* d, int flag) {
    if (d) set_switch(d, d->trace_on, flag);
}

void adamdebug_history_enable(adamdebug* d, int flag) {
    if (d) set_switch(d, d->history_on, flag);
}

int adamdebug_trace_enabled(adamdebug* d) { return d ? d->trace_on.load() : 0; }
int adamdebug_history_enabled(adamdebug* d) { return d ? d->history_on.load() : 0; }

int adamdebug_trace_read(adamdebug* d, adamdebug_trace_entry* out, int capacity) {
    const int n = copy_out(d, out, capacity);
    // The reversal turns copy_out's oldest-first order into newest first; with n of 0 it does
    // nothing.
    std::reverse(out, out + n);
    return n;
}

int adamdebug_history_copy(adamdebug* d, adamdebug_trace_entry* out, int capacity) {
    return copy_out(d, out, capacity);
}

uint64_t adamdebug_trace_total(adamdebug* d) {
    if (d == nullptr) return 0;
    std::lock_guard<ring_spin_lock> ring(d->ring_lock);
    return d->ring_total;
}

// This is the same count as the trace total because both views read one ring.
uint64_t adamdebug_history_count(adamdebug* d) { return adamdebug_trace_total(d); }

void adamdebug_trace_clear(adamdebug* d) { clear(d); }
void adamdebug_history_clear(adamdebug* d) { clear(d); }

int adamdebug_trace_format(const adamdebug_trace_entry* e, char* buf, size_t size) {
    if (e == nullptr || buf == nullptr || size == 0) return 0;
    z80_dasm dasm;
    z80_disassemble(&dasm, e->pc, e->bytes);
    return finish(buf, size,
                  std::snprintf(buf, size, "%04X  %-18s AF=%04X BC=%04X DE=%04X HL=%04X SP=%04X", e->pc, dasm.text,
                                e->af, e->bc, e->de, e->hl, e->sp));
}

int adamdebug_history_format(const adamdebug_trace_entry* e, char* buf, size_t size) {
    if (e == nullptr || buf == nullptr || size == 0) return 0;
    z80_dasm dasm;
    z80_disassemble(&dasm, e->pc, e->bytes);
    static constexpr char k_flag_letters[] = "SZYHXPNC";
    char flags[9];
    // F is the low byte of af, with bit 7 (S) first and bit 0 (C) last. For example, F = 0x41
    // gives ".Z.....C".
    for (int bit = 0; bit < 8; ++bit) flags[bit] = (e->af & (0x80 >> bit)) ? k_flag_letters[bit] : '.';
    flags[8] = '\0';
    char repeat[16] = "";
    // The count includes the first occurrence, so a repeat of 2 prints " x3".
    if (e->repeat != 0) std::snprintf(repeat, sizeof repeat, " x%u", e->repeat + 1);
    return finish(buf, size,
                  std::snprintf(buf, size,
                                "%04X  %-18s AF=%04X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X SP=%04X  %s%s%s", e->pc,
                                dasm.text, e->af, e->bc, e->de, e->hl, e->ix, e->iy, e->sp, flags,
                                e->halted ? " HALT" : "", repeat));
}

int adamdebug_trace_match(const adamdebug_trace_entry* e, int filter, int a, int b) {
    return e ? match(e, filter, a, b) : 0;
}

int adamdebug_history_match(const adamdebug_trace_entry* e, int filter, int a, int b) {
    return e ? match(e, filter, a, b) : 0;
}

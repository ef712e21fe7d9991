// The Z80 instruction engine, a template over the bus that memory and ports
// are reached through.
//
// z80.cpp instantiates it with the four callbacks of z80_cpu: that is
// z80_step and z80_run. A host that owns its memory map can instantiate it
// with its own accessors instead, so that a memory access is an inline table
// lookup rather than an indirect call; the processor still knows nothing of
// what lies behind the bus. A bus type B provides
//
//   static uint8_t read(z80_cpu& c, uint16_t addr);
//   static void write(z80_cpu& c, uint16_t addr, uint8_t value);
//   static uint8_t in(z80_cpu& c, uint16_t port);
//   static void out(z80_cpu& c, uint16_t port, uint8_t value);
//
// and z80_run_on<B> then behaves exactly as z80_run would with callbacks
// doing the same. A bus whose memory is quiet (see has_quiet_memory below)
// also spares the interrupt check and the R and T-state bookkeeping between
// the instructions that can matter to them. Include this only where such an
// instantiation is made.
//
// Opcodes are decoded on their bit fields: x = bits 7-6, y = bits 5-3,
// z = bits 2-0, with p = y >> 1 and q = y & 1. The main decoder is a template
// on the index mode (HL, IX or IY) chosen by the last DD/FD prefix, so the
// HL/H/L forms resolve at compile time instead of per access.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/z80.h"
#include "core/z80_alu.h"

namespace z80_internal {

enum IndexMode { USE_HL = 0, USE_IX = 1, USE_IY = 2 };

// A chain of DD/FD prefixes longer than this is split across steps (each
// extra prefix behaves as the NOP-like prefix it is), so that memory filled
// with prefixes cannot keep one step running forever.
constexpr int k_max_prefix_chain = 64;

// --- Bus ------------------------------------------------------------------------

template <class B>
Z80_INLINE uint8_t rd(z80_cpu& c, uint16_t a) { return B::read(c, a); }
template <class B>
Z80_INLINE void wr(z80_cpu& c, uint16_t a, uint8_t v) { B::write(c, a, v); }
template <class B>
Z80_INLINE uint8_t port_in(z80_cpu& c, uint16_t p) { return B::in(c, p); }
template <class B>
Z80_INLINE void port_out(z80_cpu& c, uint16_t p, uint8_t v) { B::out(c, p, v); }

template <class B>
Z80_INLINE uint16_t rd16(z80_cpu& c, uint16_t a) {
    const uint8_t lo = rd<B>(c, a);
    return static_cast<uint16_t>(lo | rd<B>(c, static_cast<uint16_t>(a + 1)) << 8);
}
template <class B>
Z80_INLINE void wr16(z80_cpu& c, uint16_t a, uint16_t v) {
    wr<B>(c, a, static_cast<uint8_t>(v));
    wr<B>(c, static_cast<uint16_t>(a + 1), static_cast<uint8_t>(v >> 8));
}

// Instruction bytes are read at `s.pc`: the stepping policy's program
// counter, which is the processor record's own or, on the quiet path, a
// local kept in a register for a run of instructions.
template <class B, class S>
Z80_INLINE uint8_t fetch(z80_cpu& c, S& s) { return rd<B>(c, s.pc++); }
template <class B, class S>
Z80_INLINE uint16_t fetch16(z80_cpu& c, S& s) {
    const uint16_t v = rd16<B>(c, s.pc);
    s.pc = static_cast<uint16_t>(s.pc + 2);
    return v;
}

// The refresh counter: the low 7 bits of R count opcode fetches, bit 7 stays.
Z80_INLINE uint8_t add_refresh(uint8_t r, unsigned fetches) {
    return static_cast<uint8_t>((r & 0x80) | ((r + fetches) & 0x7F));
}
Z80_INLINE void bump_r(z80_cpu& c) { c.r = add_refresh(c.r, 1); }

// An opcode fetch (M1 cycle): also counts in R.
template <class B, class S>
Z80_INLINE uint8_t fetch_opcode(z80_cpu& c, S& s) {
    bump_r(c);
    return rd<B>(c, s.pc++);
}

// The program counter where it lives in the processor record.
struct cpu_pc {
    uint16_t& pc;
};

template <class B>
Z80_INLINE void push(z80_cpu& c, uint16_t v) {
    c.sp = static_cast<uint16_t>(c.sp - 1);
    wr<B>(c, c.sp, static_cast<uint8_t>(v >> 8));
    c.sp = static_cast<uint16_t>(c.sp - 1);
    wr<B>(c, c.sp, static_cast<uint8_t>(v));
}
template <class B>
Z80_INLINE uint16_t pop(z80_cpu& c) {
    const uint16_t v = rd16<B>(c, c.sp);
    c.sp = static_cast<uint16_t>(c.sp + 2);
    return v;
}

// --- Registers by encoding --------------------------------------------------------

template <int M>
Z80_INLINE uint16_t get_hx(const z80_cpu& c) {
    if constexpr (M == USE_HL) return hl(c);
    else if constexpr (M == USE_IX) return c.ix;
    else return c.iy;
}
template <int M>
Z80_INLINE void set_hx(z80_cpu& c, uint16_t v) {
    if constexpr (M == USE_HL) set_hl(c, v);
    else if constexpr (M == USE_IX) c.ix = v;
    else c.iy = v;
}

// 8-bit register r (0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 7 A); in index mode H and L are
// the halves of IX or IY. r = 6 is the memory operand and never reaches here.
// Main registers by their encoding in opcodes; entry 6 is never used.
inline constexpr uint8_t z80_cpu::*k_r8[8] = {&z80_cpu::b, &z80_cpu::c, &z80_cpu::d, &z80_cpu::e,
                                             &z80_cpu::h, &z80_cpu::l, &z80_cpu::f, &z80_cpu::a};

template <int M>
Z80_INLINE uint8_t get_r8(const z80_cpu& c, int r) {
    if constexpr (M != USE_HL) {
        if (r == 4) return static_cast<uint8_t>(get_hx<M>(c) >> 8);
        if (r == 5) return static_cast<uint8_t>(get_hx<M>(c));
    }
    return c.*k_r8[r];
}
template <int M>
Z80_INLINE void set_r8(z80_cpu& c, int r, uint8_t v) {
    if constexpr (M != USE_HL) {
        if (r == 4) return set_hx<M>(c, static_cast<uint16_t>((get_hx<M>(c) & 0x00FF) | v << 8));
        if (r == 5) return set_hx<M>(c, static_cast<uint16_t>((get_hx<M>(c) & 0xFF00) | v));
    }
    c.*k_r8[r] = v;
}

// Register pairs: rp (BC, DE, HL, SP) and rp2 (BC, DE, HL, AF).
template <int M>
Z80_INLINE uint16_t get_rp(const z80_cpu& c, int p) {
    switch (p) {
    case 0: return bc(c);
    case 1: return de(c);
    case 2: return get_hx<M>(c);
    default: return c.sp;
    }
}
template <int M>
Z80_INLINE void set_rp(z80_cpu& c, int p, uint16_t v) {
    switch (p) {
    case 0: set_bc(c, v); break;
    case 1: set_de(c, v); break;
    case 2: set_hx<M>(c, v); break;
    default: c.sp = v; break;
    }
}
template <int M>
Z80_INLINE uint16_t get_rp2(const z80_cpu& c, int p) {
    return p == 3 ? static_cast<uint16_t>(c.a << 8 | c.f) : get_rp<M>(c, p);
}
template <int M>
Z80_INLINE void set_rp2(z80_cpu& c, int p, uint16_t v) {
    if (p == 3) {
        c.a = static_cast<uint8_t>(v >> 8);
        c.f = static_cast<uint8_t>(v);
    } else {
        set_rp<M>(c, p, v);
    }
}

// Address of the memory operand: (HL), or (IX+d)/(IY+d) with the displacement
// fetched here. The indexed forms also set WZ.
template <class B, int M, class S>
Z80_INLINE uint16_t mem_operand(z80_cpu& c, S& s) {
    if constexpr (M == USE_HL) {
        return hl(c);
    } else {
        const int8_t d = static_cast<int8_t>(fetch<B>(c, s));
        const uint16_t a = static_cast<uint16_t>(get_hx<M>(c) + d);
        c.wz = a;
        return a;
    }
}
// Extra T-states the displacement of an indexed memory operand costs.
template <int M>
constexpr int disp_cost = (M == USE_HL) ? 0 : 8;

// Condition cc (NZ Z NC C PO PE P M).
Z80_INLINE bool cond(const z80_cpu& c, int y) {
    switch (y) {
    case 0: return !(c.f & Z80_ZF);
    case 1: return (c.f & Z80_ZF) != 0;
    case 2: return !(c.f & Z80_CF);
    case 3: return (c.f & Z80_CF) != 0;
    case 4: return !(c.f & Z80_PF);
    case 5: return (c.f & Z80_PF) != 0;
    case 6: return !(c.f & Z80_SF);
    default: return (c.f & Z80_SF) != 0;
    }
}

Z80_INLINE bool parity_odd(unsigned v) { return !(szp[v & 0xFF] & Z80_PF); }

// A repeating block instruction that goes round again: back to the ED byte,
// WZ and the undocumented flags follow the new PC.
template <class S>
Z80_INLINE void block_repeat(z80_cpu& c, S& s) {
    s.pc = static_cast<uint16_t>(s.pc - 2);
    c.wz = static_cast<uint16_t>(s.pc + 1);
    c.f = static_cast<uint8_t>((c.f & ~XY) | ((s.pc >> 8) & XY));
    c.q = c.f;
}

// --- CB prefix ----------------------------------------------------------------------

template <class B>
Z80_INLINE int exec_cb_op(z80_cpu& c, uint8_t op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    if (z == 6) {
        const uint16_t a = hl(c);
        const uint8_t v = rd<B>(c, a);
        switch (x) {
        case 0: wr<B>(c, a, rot8(c, y, v)); return 15;
        case 1: bit8(c, y, v, static_cast<uint8_t>(c.wz >> 8)); return 12;
        case 2: wr<B>(c, a, static_cast<uint8_t>(v & ~(1u << y))); return 15;
        default: wr<B>(c, a, static_cast<uint8_t>(v | (1u << y))); return 15;
        }
    }
    const uint8_t v = get_r8<USE_HL>(c, z);
    switch (x) {
    case 0: set_r8<USE_HL>(c, z, rot8(c, y, v)); break;
    case 1: bit8(c, y, v, v); break;
    case 2: set_r8<USE_HL>(c, z, static_cast<uint8_t>(v & ~(1u << y))); break;
    default: set_r8<USE_HL>(c, z, static_cast<uint8_t>(v | (1u << y))); break;
    }
    return 8;
}

template <class B, int OP>
int cb_op(z80_cpu& c) {
    return exec_cb_op<B>(c, OP);
}

// Handlers of the CB and ED groups, one per opcode.
using CbFn = int (*)(z80_cpu&);
template <class B, std::size_t... I>
constexpr std::array<CbFn, 256> make_cb_table(std::index_sequence<I...>) {
    return {&cb_op<B, static_cast<int>(I)>...};
}
template <class B>
inline constexpr std::array<CbFn, 256> k_cb_ops = make_cb_table<B>(std::make_index_sequence<256>{});

// The CB group never looks at the program counter.
template <class B, class S>
Z80_INLINE int exec_cb(z80_cpu& c, S& s) {
    const uint8_t op = fetch_opcode<B>(c, s);
    return k_cb_ops<B>[op](c);
}

// DD CB d op / FD CB d op: the displacement comes before the opcode, neither is
// an opcode fetch. Results are also copied into register z unless z = 6.
template <class B, int M, class S>
Z80_INLINE int exec_index_cb(z80_cpu& c, S& s) {
    const int8_t d = static_cast<int8_t>(fetch<B>(c, s));
    const uint8_t op = fetch<B>(c, s);
    const uint16_t a = static_cast<uint16_t>(get_hx<M>(c) + d);
    c.wz = a;
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    const uint8_t v = rd<B>(c, a);
    uint8_t r;
    switch (x) {
    case 0: r = rot8(c, y, v); break;
    case 1: bit8(c, y, v, static_cast<uint8_t>(a >> 8)); return 16;
    case 2: r = static_cast<uint8_t>(v & ~(1u << y)); break;
    default: r = static_cast<uint8_t>(v | (1u << y)); break;
    }
    wr<B>(c, a, r);
    if (z != 6) set_r8<USE_HL>(c, z, r);
    return 19;
}

// --- ED prefix: block instructions ---------------------------------------------------

// LDI/LDD/LDIR/LDDR. dir = +1 or -1.
template <class B>
Z80_INLINE int block_ld(z80_cpu& c, cpu_pc& s, int dir, bool repeat) {
    const uint8_t v = rd<B>(c, hl(c));
    wr<B>(c, de(c), v);
    set_hl(c, static_cast<uint16_t>(hl(c) + dir));
    set_de(c, static_cast<uint16_t>(de(c) + dir));
    const uint16_t n = static_cast<uint16_t>(bc(c) - 1);
    set_bc(c, n);
    const uint8_t k = static_cast<uint8_t>(c.a + v);
    set_flags(c, static_cast<uint8_t>((c.f & (Z80_SF | Z80_ZF | Z80_CF)) | (n ? Z80_PF : 0) | (k & Z80_XF) |
                                      ((k & 0x02) << 4)));
    if (repeat && n != 0) {
        block_repeat(c, s);
        return 21;
    }
    return 16;
}

// CPI/CPD/CPIR/CPDR.
template <class B>
Z80_INLINE int block_cp(z80_cpu& c, cpu_pc& s, int dir, bool repeat) {
    const uint8_t v = rd<B>(c, hl(c));
    const uint8_t r = static_cast<uint8_t>(c.a - v);
    set_hl(c, static_cast<uint16_t>(hl(c) + dir));
    const uint16_t n = static_cast<uint16_t>(bc(c) - 1);
    set_bc(c, n);
    c.wz = static_cast<uint16_t>(c.wz + dir);
    const uint8_t half = (c.a ^ v ^ r) & Z80_HF;
    const uint8_t k = static_cast<uint8_t>(r - (half ? 1 : 0));
    set_flags(c, static_cast<uint8_t>((c.f & Z80_CF) | Z80_NF | (r & Z80_SF) | (r == 0 ? Z80_ZF : 0) | half |
                                      (n ? Z80_PF : 0) | (k & Z80_XF) | ((k & 0x02) << 4)));
    if (repeat && n != 0 && r != 0) {
        block_repeat(c, s);
        return 21;
    }
    return 16;
}

// Flags of the block I/O group; on a repeating iteration H and P/V are then
// adjusted from B and the transferred byte.
inline void block_io_flags(z80_cpu& c, cpu_pc& s, uint8_t v, unsigned k, bool repeating) {
    uint8_t f = static_cast<uint8_t>(sz53(c.b) | ((v & 0x80) ? Z80_NF : 0) | (k > 255 ? (Z80_HF | Z80_CF) : 0) |
                                     (szp[(k & 7) ^ c.b] & Z80_PF));
    if (repeating) {
        block_repeat(c, s);
        f = static_cast<uint8_t>((f & ~XY) | (c.f & XY));
        if (f & Z80_CF) {
            const uint8_t t = static_cast<uint8_t>((v & 0x80) ? c.b - 1 : c.b + 1);
            if (parity_odd(t & 7)) f ^= Z80_PF;
            const bool half = (v & 0x80) ? ((c.b & 0x0F) == 0x00) : ((c.b & 0x0F) == 0x0F);
            f = static_cast<uint8_t>((f & ~Z80_HF) | (half ? Z80_HF : 0));
        } else {
            if (parity_odd(c.b & 7)) f ^= Z80_PF;
            f &= static_cast<uint8_t>(~Z80_HF);
        }
    }
    set_flags(c, f);
}

// INI/IND/INIR/INDR.
template <class B>
Z80_INLINE int block_in(z80_cpu& c, cpu_pc& s, int dir, bool repeat) {
    const uint16_t port = bc(c);
    const uint8_t v = port_in<B>(c, port);
    c.wz = static_cast<uint16_t>(port + dir);
    wr<B>(c, hl(c), v);
    c.b = static_cast<uint8_t>(c.b - 1);
    set_hl(c, static_cast<uint16_t>(hl(c) + dir));
    const unsigned k = v + static_cast<uint8_t>(c.c + dir);
    const bool again = repeat && c.b != 0;
    block_io_flags(c, s, v, k, again);
    return again ? 21 : 16;
}

// OUTI/OUTD/OTIR/OTDR: B is decremented before the port write.
template <class B>
Z80_INLINE int block_out(z80_cpu& c, cpu_pc& s, int dir, bool repeat) {
    const uint8_t v = rd<B>(c, hl(c));
    c.b = static_cast<uint8_t>(c.b - 1);
    const uint16_t port = bc(c);
    port_out<B>(c, port, v);
    c.wz = static_cast<uint16_t>(port + dir);
    set_hl(c, static_cast<uint16_t>(hl(c) + dir));
    const unsigned k = v + c.l;
    const bool again = repeat && c.b != 0;
    block_io_flags(c, s, v, k, again);
    return again ? 21 : 16;
}

// y = 4-7 selects I/D/IR/DR, z = 0-3 selects LD/CP/IN/OUT.
template <class B>
Z80_INLINE int exec_block(z80_cpu& c, cpu_pc& s, int y, int z) {
    const int dir = (y & 1) ? -1 : 1;
    const bool repeat = y >= 6;
    switch (z) {
    case 0: return block_ld<B>(c, s, dir, repeat);
    case 1: return block_cp<B>(c, s, dir, repeat);
    case 2: return block_in<B>(c, s, dir, repeat);
    default: return block_out<B>(c, s, dir, repeat);
    }
}

// --- ED prefix -----------------------------------------------------------------------------

template <class B>
Z80_INLINE int exec_ed_op(z80_cpu& c, uint8_t op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    cpu_pc s{c.pc};
    if (x == 2 && y >= 4 && z <= 3) return exec_block<B>(c, s, y, z);
    if (x != 1) return 8;  // undefined: an 8 T-state no-operation

    switch (z) {
    case 0: {  // IN r,(C); y = 6 only sets the flags
        const uint16_t port = bc(c);
        const uint8_t v = port_in<B>(c, port);
        c.wz = static_cast<uint16_t>(port + 1);
        set_flags(c, static_cast<uint8_t>((c.f & Z80_CF) | szp[v]));
        if (y != 6) set_r8<USE_HL>(c, y, v);
        return 12;
    }
    case 1: {  // OUT (C),r; y = 6 writes 0
        const uint16_t port = bc(c);
        port_out<B>(c, port, y == 6 ? 0 : get_r8<USE_HL>(c, y));
        c.wz = static_cast<uint16_t>(port + 1);
        return 12;
    }
    case 2:
        if (q == 0) sbc16(c, get_rp<USE_HL>(c, p));
        else adc16(c, get_rp<USE_HL>(c, p));
        return 15;
    case 3: {
        const uint16_t nn = fetch16<B>(c, s);
        if (q == 0) wr16<B>(c, nn, get_rp<USE_HL>(c, p));
        else set_rp<USE_HL>(c, p, rd16<B>(c, nn));
        c.wz = static_cast<uint16_t>(nn + 1);
        return 20;
    }
    case 4: {  // NEG
        const uint8_t v = c.a;
        c.a = 0;
        sub8(c, v, 0);
        return 8;
    }
    case 5:  // RETN / RETI
        c.iff1 = c.iff2;
        c.pc = pop<B>(c);
        c.wz = c.pc;
        return 14;
    case 6:
        c.im = im_table[y];
        return 8;
    default:
        break;
    }

    switch (y) {
    case 0: c.i = c.a; return 9;  // LD I,A
    case 1: c.r = c.a; return 9;  // LD R,A
    case 2:                        // LD A,I
    case 3:                        // LD A,R
        c.a = (y == 2) ? c.i : c.r;
        set_flags(c, static_cast<uint8_t>((c.f & Z80_CF) | sz53(c.a) | (c.iff2 ? Z80_PF : 0)));
        return 9;
    case 4: {  // RRD
        const uint16_t a = hl(c);
        const uint8_t v = rd<B>(c, a);
        wr<B>(c, a, static_cast<uint8_t>((c.a << 4) | (v >> 4)));
        c.a = static_cast<uint8_t>((c.a & 0xF0) | (v & 0x0F));
        c.wz = static_cast<uint16_t>(a + 1);
        set_flags(c, static_cast<uint8_t>((c.f & Z80_CF) | szp[c.a]));
        return 18;
    }
    case 5: {  // RLD
        const uint16_t a = hl(c);
        const uint8_t v = rd<B>(c, a);
        wr<B>(c, a, static_cast<uint8_t>((v << 4) | (c.a & 0x0F)));
        c.a = static_cast<uint8_t>((c.a & 0xF0) | (v >> 4));
        c.wz = static_cast<uint16_t>(a + 1);
        set_flags(c, static_cast<uint8_t>((c.f & Z80_CF) | szp[c.a]));
        return 18;
    }
    default: return 8;  // ED 77, ED 7F
    }
}

template <class B, int OP>
int ed_op(z80_cpu& c) {
    return exec_ed_op<B>(c, OP);
}

template <class B, std::size_t... I>
constexpr std::array<CbFn, 256> make_ed_table(std::index_sequence<I...>) {
    return {&ed_op<B, static_cast<int>(I)>...};
}
template <class B>
inline constexpr std::array<CbFn, 256> k_ed_ops = make_ed_table<B>(std::make_index_sequence<256>{});

// ED opcodes that reach a port, change IFF1 (RETN, RETI) or read or write R.
constexpr bool ed_needs_attention(int op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    if (x == 1) return z == 0 || z == 1 || z == 5 || (z == 7 && (y == 1 || y == 3));
    return x == 2 && y >= 4 && (z == 2 || z == 3);
}

// The ED group works on the program counter in the processor record.
template <class B, class S>
Z80_INLINE int exec_ed(z80_cpu& c, S& steps) {
    const uint8_t op = fetch_opcode<B>(c, steps);
    if (ed_needs_attention(op)) steps.attention();
    c.pc = steps.pc;
    const int t = k_ed_ops<B>[op](c);
    steps.pc = c.pc;
    return t;
}

// --- Main opcode table ------------------------------------------------------------------

// x = 0: relative jumps, 16-bit loads and arithmetic, indirect loads, INC/DEC,
// 8-bit immediate loads and the accumulator/flag operations.
template <class B, int M, class S>
Z80_INLINE int exec_x0(z80_cpu& c, int y, int z, S& s) {
    const int p = y >> 1, q = y & 1;
    switch (z) {
    case 0:
        switch (y) {
        case 0: return 4;  // NOP
        case 1: {          // EX AF,AF'
            uint8_t t = c.a; c.a = c.a_; c.a_ = t;
            t = c.f; c.f = c.f_; c.f_ = t;
            return 4;
        }
        case 2: {  // DJNZ e
            const int8_t e = static_cast<int8_t>(fetch<B>(c, s));
            c.b = static_cast<uint8_t>(c.b - 1);
            if (c.b == 0) return 8;
            s.pc = static_cast<uint16_t>(s.pc + e);
            c.wz = s.pc;
            return 13;
        }
        default: {  // JR e, JR cc,e
            const int8_t e = static_cast<int8_t>(fetch<B>(c, s));
            if (y >= 4 && !cond(c, y - 4)) return 7;
            s.pc = static_cast<uint16_t>(s.pc + e);
            c.wz = s.pc;
            return 12;
        }
        }
    case 1:
        if (q == 0) {
            set_rp<M>(c, p, fetch16<B>(c, s));
            return 10;
        }
        set_hx<M>(c, add16(c, get_hx<M>(c), get_rp<M>(c, p)));
        return 11;
    case 2:
        switch (y) {
        case 0:
        case 2: {  // LD (BC),A / LD (DE),A
            const uint16_t a = (y == 0) ? bc(c) : de(c);
            wr<B>(c, a, c.a);
            c.wz = static_cast<uint16_t>(c.a << 8 | ((a + 1) & 0xFF));
            return 7;
        }
        case 1:
        case 3: {  // LD A,(BC) / LD A,(DE)
            const uint16_t a = (y == 1) ? bc(c) : de(c);
            c.a = rd<B>(c, a);
            c.wz = static_cast<uint16_t>(a + 1);
            return 7;
        }
        case 4: {  // LD (nn),HL
            const uint16_t nn = fetch16<B>(c, s);
            wr16<B>(c, nn, get_hx<M>(c));
            c.wz = static_cast<uint16_t>(nn + 1);
            return 16;
        }
        case 5: {  // LD HL,(nn)
            const uint16_t nn = fetch16<B>(c, s);
            set_hx<M>(c, rd16<B>(c, nn));
            c.wz = static_cast<uint16_t>(nn + 1);
            return 16;
        }
        case 6: {  // LD (nn),A
            const uint16_t nn = fetch16<B>(c, s);
            wr<B>(c, nn, c.a);
            c.wz = static_cast<uint16_t>(c.a << 8 | ((nn + 1) & 0xFF));
            return 13;
        }
        default: {  // LD A,(nn)
            const uint16_t nn = fetch16<B>(c, s);
            c.a = rd<B>(c, nn);
            c.wz = static_cast<uint16_t>(nn + 1);
            return 13;
        }
        }
    case 3:
        set_rp<M>(c, p, static_cast<uint16_t>(get_rp<M>(c, p) + (q ? -1 : 1)));
        return 6;
    case 4:
    case 5:
        if (y == 6) {
            const uint16_t a = mem_operand<B, M>(c, s);
            const uint8_t v = rd<B>(c, a);
            wr<B>(c, a, z == 4 ? inc8(c, v) : dec8(c, v));
            return 11 + disp_cost<M>;
        }
        set_r8<M>(c, y, z == 4 ? inc8(c, get_r8<M>(c, y)) : dec8(c, get_r8<M>(c, y)));
        return 4;
    case 6:
        if (y == 6) {  // LD (HL),n; the indexed form reads d and n back to back
            const uint16_t a = mem_operand<B, M>(c, s);
            wr<B>(c, a, fetch<B>(c, s));
            return (M == USE_HL) ? 10 : 15;
        }
        set_r8<M>(c, y, fetch<B>(c, s));
        return 7;
    default:
        switch (y) {
        case 0:
        case 1:
        case 2:
        case 3: rot_a(c, y); break;
        case 4: daa(c); break;
        case 5:  // CPL
            c.a = static_cast<uint8_t>(~c.a);
            set_flags(c, static_cast<uint8_t>((c.f & (SZP | Z80_CF)) | Z80_HF | Z80_NF | (c.a & XY)));
            break;
        case 6:  // SCF
            set_flags(c, static_cast<uint8_t>((c.f & SZP) | Z80_CF | (((c.q ^ c.f) | c.a) & XY)));
            break;
        default:  // CCF
            set_flags(c, static_cast<uint8_t>((c.f & SZP) | ((c.f & Z80_CF) ? Z80_HF : Z80_CF) |
                                              (((c.q ^ c.f) | c.a) & XY)));
            break;
        }
        return 4;
    }
}

// x = 1: LD r,r' (and HALT). With an index prefix, a form that also uses
// (IX+d) keeps the real H and L for the other operand.
template <class B, int M, class S>
Z80_INLINE int exec_x1(z80_cpu& c, int y, int z, S& s) {
    if (y == 6 && z == 6) {  // HALT: PC stays past it, so an interrupt returns there
        c.halted = 1;
        return 4;
    }
    if (z == 6) {
        const uint8_t v = rd<B>(c, mem_operand<B, M>(c, s));
        set_r8<USE_HL>(c, y, v);
        return 7 + disp_cost<M>;
    }
    if (y == 6) {
        const uint16_t a = mem_operand<B, M>(c, s);
        wr<B>(c, a, get_r8<USE_HL>(c, z));
        return 7 + disp_cost<M>;
    }
    set_r8<M>(c, y, get_r8<M>(c, z));
    return 4;
}

// x = 3: returns, jumps, calls, stack, I/O with immediate port, exchanges,
// immediate ALU operations, restarts, and the CB/ED prefixes.
template <class B, int M, class S>
Z80_INLINE int exec_x3(z80_cpu& c, int y, int z, S& s) {
    const int p = y >> 1, q = y & 1;
    switch (z) {
    case 0:  // RET cc
        if (!cond(c, y)) return 5;
        s.pc = pop<B>(c);
        c.wz = s.pc;
        return 11;
    case 1:
        if (q == 0) {
            set_rp2<M>(c, p, pop<B>(c));
            return 10;
        }
        switch (p) {
        case 0:  // RET
            s.pc = pop<B>(c);
            c.wz = s.pc;
            return 10;
        case 1: {  // EXX
            uint8_t t;
            t = c.b; c.b = c.b_; c.b_ = t;
            t = c.c; c.c = c.c_; c.c_ = t;
            t = c.d; c.d = c.d_; c.d_ = t;
            t = c.e; c.e = c.e_; c.e_ = t;
            t = c.h; c.h = c.h_; c.h_ = t;
            t = c.l; c.l = c.l_; c.l_ = t;
            return 4;
        }
        case 2:  // JP (HL)
            s.pc = get_hx<M>(c);
            return 4;
        default:  // LD SP,HL
            c.sp = get_hx<M>(c);
            return 6;
        }
    case 2: {  // JP cc,nn
        const uint16_t nn = fetch16<B>(c, s);
        c.wz = nn;
        if (cond(c, y)) s.pc = nn;
        return 10;
    }
    case 3:
        switch (y) {
        case 0: {  // JP nn
            const uint16_t nn = fetch16<B>(c, s);
            c.wz = nn;
            s.pc = nn;
            return 10;
        }
        case 1:
            if constexpr (M == USE_HL) return exec_cb<B>(c, s);
            else return exec_index_cb<B, M>(c, s);
        // WZ is set before the port access: nothing behind a port looks at
        // it, and nothing then stays live across the port handler's call.
        case 2: {  // OUT (n),A
            const uint8_t n = fetch<B>(c, s);
            c.wz = static_cast<uint16_t>(c.a << 8 | ((n + 1) & 0xFF));
            s.out(c, static_cast<uint16_t>(c.a << 8 | n), c.a);
            return 11;
        }
        case 3: {  // IN A,(n)
            const uint8_t n = fetch<B>(c, s);
            const uint16_t port = static_cast<uint16_t>(c.a << 8 | n);
            c.wz = static_cast<uint16_t>(port + 1);
            c.a = s.in(c, port);
            return 11;
        }
        case 4: {  // EX (SP),HL
            // Read low then high; the processor writes back high (SP+1) first.
            const uint16_t v = rd16<B>(c, c.sp);
            const uint16_t x = get_hx<M>(c);
            wr<B>(c, static_cast<uint16_t>(c.sp + 1), static_cast<uint8_t>(x >> 8));
            wr<B>(c, c.sp, static_cast<uint8_t>(x));
            set_hx<M>(c, v);
            c.wz = v;
            return 19;
        }
        case 5: {  // EX DE,HL (never affected by an index prefix)
            uint8_t t = c.d; c.d = c.h; c.h = t;
            t = c.e; c.e = c.l; c.l = t;
            return 4;
        }
        case 6:  // DI
            c.iff1 = c.iff2 = 0;
            return 4;
        default:  // EI
            c.iff1 = c.iff2 = 1;
            c.ei_delay = 1;
            return 4;
        }
    case 4: {  // CALL cc,nn
        const uint16_t nn = fetch16<B>(c, s);
        c.wz = nn;
        if (!cond(c, y)) return 10;
        push<B>(c, s.pc);
        s.pc = nn;
        return 17;
    }
    case 5:
        if (q == 0) {
            push<B>(c, get_rp2<M>(c, p));
            return 11;
        }
        if (p == 0) {  // CALL nn
            const uint16_t nn = fetch16<B>(c, s);
            c.wz = nn;
            push<B>(c, s.pc);
            s.pc = nn;
            return 17;
        }
        return exec_ed<B>(c, s);  // p = 2; the DD/FD bytes (p = 1, 3) never reach here
    case 6:
        alu8(c, y, fetch<B>(c, s));
        return 7;
    default:  // RST
        push<B>(c, s.pc);
        s.pc = static_cast<uint16_t>(y * 8);
        c.wz = s.pc;
        return 11;
    }
}

// Opcodes that halt or set IFF1 (EI); the ED prefix has its own list above
// (which includes its port instructions), and the DD/FD prefixes go on to
// one of these lists. OUT (n),A and IN A,(n) reach their port through the
// stepping policy instead.
constexpr bool needs_attention(int op) { return op == 0x76 || op == 0xFB; }

// S is the stepping policy (checked_steps and quiet_steps below): it holds
// the program counter the instruction bytes are fetched at, is told of an
// instruction from the lists above just before it runs, makes the port
// accesses of OUT (n),A and IN A,(n), and runs the DD/FD-prefixed
// instructions.
template <class B, int M, class S>
Z80_INLINE int exec_main(z80_cpu& c, uint8_t op, S& s) {
    if constexpr (M == USE_HL) {
        if (op == 0xDD || op == 0xFD) return s.prefixed(c, op);
    }
    if (needs_attention(op)) s.attention();
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    switch (x) {
    case 0: return exec_x0<B, M>(c, y, z, s);
    case 1: return exec_x1<B, M>(c, y, z, s);
    case 2:
        if (z == 6) {
            alu8(c, y, rd<B>(c, mem_operand<B, M>(c, s)));
            return 7 + disp_cost<M>;
        }
        alu8(c, y, get_r8<M>(c, z));
        return 4;
    default: return exec_x3<B, M>(c, y, z, s);
    }
}

// Q holds the flags the last instruction wrote, or 0 when it wrote none.
// The opcodes whose every form writes the flags (SCF and CCF among them,
// which read Q first) leave Q to set_flags; every other opcode clears it
// before it runs. A DD/FD prefix leaves it to the instruction it modifies.
constexpr bool always_writes_flags(int op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    switch (x) {
    case 0: return (z == 1 && (y & 1)) || z == 4 || z == 5 || z == 7;  // ADD HL,rr; INC, DEC; A and flag ops
    case 2: return true;                                                 // ALU A,r
    case 3: return z == 6;                                               // ALU A,n
    default: return false;
    }
}
template <int M>
constexpr bool clears_q(int op) {
    if (M == USE_HL && (op == 0xDD || op == 0xFD)) return false;
    return !always_writes_flags(op);
}

// The dispatch: one case per opcode, each the decoder above with the opcode
// fixed at compile time, so every case folds down to its single instruction
// and the whole step is one jump through one table.
#define Z80_CASE(n)                                              \
    case (n):                                                    \
        if constexpr (clears_q<M>(n)) c.q = 0;                   \
        return exec_main<B, M>(c, static_cast<uint8_t>(n), s);
#define Z80_CASE4(n) Z80_CASE(n) Z80_CASE((n) + 1) Z80_CASE((n) + 2) Z80_CASE((n) + 3)
#define Z80_CASE16(n) Z80_CASE4(n) Z80_CASE4((n) + 4) Z80_CASE4((n) + 8) Z80_CASE4((n) + 12)
#define Z80_CASE64(n) Z80_CASE16(n) Z80_CASE16((n) + 16) Z80_CASE16((n) + 32) Z80_CASE16((n) + 48)

template <class B, int M, class S>
Z80_INLINE int dispatch(z80_cpu& c, uint8_t op, S& s) {
    switch (op) {
        Z80_CASE64(0x00)
        Z80_CASE64(0x40)
        Z80_CASE64(0x80)
        Z80_CASE64(0xC0)
    }
    return 4;  // not reached: every opcode has its case
}

#undef Z80_CASE64
#undef Z80_CASE16
#undef Z80_CASE4
#undef Z80_CASE

// A DD/FD prefix (`op`) has been fetched: the instruction it modifies, after
// any further prefixes.
template <class B, class S>
int exec_prefixed(z80_cpu& c, uint8_t op, S& s) {
    int t = 0;
    int chain = 0;
    uint8_t prefix;
    do {
        prefix = op;
        t += 4;
        if (++chain > k_max_prefix_chain) {
            c.q = 0;
            return t;
        }
        op = fetch_opcode<B>(c, s);
    } while (op == 0xDD || op == 0xFD);

    // The byte after the prefix was fetched as an opcode; prefixed CB forms
    // re-read their displacement and opcode as data.
    if (prefix == 0xDD) return t + dispatch<B, USE_IX>(c, op, s);
    return t + dispatch<B, USE_IY>(c, op, s);
}

// The plain stepping policy: the interrupt check comes before every
// instruction, so nothing needs telling.
template <class B>
struct checked_steps {
    uint16_t& pc;
    void attention() {}
    uint8_t in(z80_cpu& c, uint16_t port) { return B::in(c, port); }
    void out(z80_cpu& c, uint16_t port, uint8_t v) { B::out(c, port, v); }
    int prefixed(z80_cpu& c, uint8_t op) { return exec_prefixed<B>(c, op, *this); }
};

// Maskable interrupt acceptance in the current mode.
template <class B>
inline int accept_irq(z80_cpu& c) {
    c.halted = 0;
    c.iff1 = c.iff2 = 0;
    bump_r(c);
    push<B>(c, c.pc);
    int t;
    switch (c.im) {
    case 2:
        c.pc = rd16<B>(c, static_cast<uint16_t>(c.i << 8 | c.irq_data));
        t = 19;
        break;
    case 1:
        c.pc = 0x0038;
        t = 13;
        break;
    default:  // IM 0: an RST opcode on the bus is executed; anything else acts as RST 38h
        c.pc = ((c.irq_data & 0xC7) == 0xC7) ? (c.irq_data & 0x38) : 0x0038;
        t = 13;
        break;
    }
    c.wz = c.pc;
    return t;
}

// Interrupts and HALT: the uncommon start of a step.
template <class B>
inline int step_special(z80_cpu& c) {
    if (c.nmi_pending) {
        c.nmi_pending = 0;
        c.halted = 0;
        c.iff1 = 0;
        bump_r(c);
        push<B>(c, c.pc);
        c.pc = c.wz = 0x0066;
        c.q = 0;
        return 11;
    }
    if (c.irq_line && c.iff1) {
        if (c.ei_delay) {
            c.ei_delay = 0;
        } else {
            c.q = 0;
            return accept_irq<B>(c);
        }
    }
    c.ei_delay = 0;
    if (c.halted) {
        bump_r(c);
        c.q = 0;
        return 4;
    }
    return -1;  // nothing special: execute the next instruction
}

template <class B>
Z80_INLINE int step(z80_cpu& c) {
    if (c.nmi_pending || (c.irq_line && c.iff1) || c.halted) {
        const int t = step_special<B>(c);
        if (t >= 0) return t;
    } else {
        c.ei_delay = 0;
    }

    checked_steps<B> steps{c.pc};
    return dispatch<B, USE_HL>(c, fetch_opcode<B>(c, steps), steps);
}

// --- Running on a bus whose memory is quiet ----------------------------------------------

// A bus may declare `static constexpr bool quiet_memory = true` when its
// memory accesses can neither raise an interrupt nor look at the processor's
// state (as plain RAM and ROM cannot), and its port handlers at most raise
// an interrupt (z80_nmi, z80_set_irq) and read the T-state count. Then only
// the instructions in the attention lists above and the port accesses can
// change what the interrupt check at the start of a step looks at (the
// interrupt inputs, IFF1, HALT, the EI delay).
template <class B>
constexpr bool has_quiet_memory() {
    if constexpr (requires { B::quiet_memory; }) return B::quiet_memory;
    else return false;
}

// Such a bus may also provide
//   static bool out_plain(z80_cpu& c, uint16_t port, uint8_t value);
// which makes the write and answers true when the port is one whose handler
// neither raises an interrupt nor reads the T-state count (so neither need
// be looked after), and otherwise does nothing and answers false.
template <class B>
Z80_INLINE bool out_plain(z80_cpu& c, uint16_t port, uint8_t v) {
    if constexpr (requires { B::out_plain(c, port, v); }) return B::out_plain(c, port, v);
    else return false;
}

// On such a bus the check is made only where its outcome can have changed:
// before the first instruction and after each one from the lists. In
// between, R's count of opcode fetches and the T-state count live in
// locals; they are written back before an instruction from the lists runs,
// and before the check. The program counter lives in a local for the run
// too (nothing on such a bus looks at it), and is written back around the
// instructions that work on the processor record's own: the ED group and
// the prefixed instructions, which run out of line.
template <class B>
struct quiet_steps {
    z80_cpu& c;
    unsigned& fetches;  // opcode fetches not yet added to R
    uint64_t& cycles;
    uint64_t& limit;    // the current run of instructions ends when cycles reaches it
    uint16_t& pc;

    Z80_INLINE void attention() {
        c.r = add_refresh(c.r, fetches);
        fetches = 0;
        c.cycles = cycles;
        limit = 0;
    }
    // The handler sees the count at the start of the instruction; should it
    // raise an interrupt, the run ends here and the check is made.
    Z80_INLINE uint8_t in(z80_cpu&, uint16_t port) {
        c.cycles = cycles;
        const uint8_t v = B::in(c, port);
        if (c.nmi_pending | c.irq_line) limit = 0;
        return v;
    }
    Z80_INLINE void out(z80_cpu&, uint16_t port, uint8_t v) {
        if (out_plain<B>(c, port, v)) return;
        c.cycles = cycles;
        B::out(c, port, v);
        if (c.nmi_pending | c.irq_line) limit = 0;
    }
    int prefixed(z80_cpu& cpu, uint8_t op);
};

// A prefixed instruction on the quiet path, in a function of its own (so the
// locals above stay in registers): the counts come in by value, and
// `attended` records whether they were written back.
template <class B>
struct quiet_prefixed_steps {
    z80_cpu& c;
    unsigned fetches;
    uint64_t cycles;
    bool attended;
    uint16_t& pc;

    Z80_INLINE void attention() {
        c.r = add_refresh(c.r, fetches);
        c.cycles = cycles;
        attended = true;
    }
    uint8_t in(z80_cpu&, uint16_t port) {
        attention();
        return B::in(c, port);
    }
    void out(z80_cpu&, uint16_t port, uint8_t v) {
        attention();
        B::out(c, port, v);
    }
    int prefixed(z80_cpu&, uint8_t) { return 0; }  // not reached: prefixes are consumed first
};

// T-states, negated when the counts were written back.
template <class B>
int exec_prefixed_quiet(z80_cpu& c, uint8_t op, unsigned fetches, uint64_t cycles) {
    quiet_prefixed_steps<B> steps{c, fetches, cycles, false, c.pc};
    const int t = exec_prefixed<B>(c, op, steps);
    return steps.attended ? -t : t;
}

template <class B>
Z80_INLINE int quiet_steps<B>::prefixed(z80_cpu& cpu, uint8_t op) {
    cpu.pc = pc;
    const int t = exec_prefixed_quiet<B>(cpu, op, fetches, cycles);
    pc = cpu.pc;
    if (t >= 0) return t;
    fetches = 0;
    limit = 0;
    return -t;
}

// The plain run's instructions, threaded: every opcode's code ends with the
// fetch of the next opcode and a jump straight to its code, through a table
// of label addresses (a GNU extension), so that a step costs one indirect
// jump and no return to a shared loop head. The DD/FD-prefixed instructions
// have tables of their own, so they run here too. The state comes in and
// goes out through `st`; in between it lives in this function's registers.
struct quiet_run_state {
    uint64_t cycles;
    uint64_t limit;
    unsigned fetches;
    uint16_t pc;
};

#if defined(__GNUC__)
#define Z80_THREADED 1

// The stepping policy of the threaded run: quiet_steps' rules, with the
// T-state count kept as `over`, how far it is past `limit` (negative while
// the run goes on), so that one register serves both.
template <class B>
struct threaded_steps {
    z80_cpu& c;
    unsigned& fetches;
    int64_t& over;
    uint64_t& limit;
    uint16_t& pc;

    Z80_INLINE uint64_t cycles() const { return limit + static_cast<uint64_t>(over); }
    // Ends the run after the current instruction, the count unchanged.
    Z80_INLINE void end_run() {
        limit = cycles();
        over = 0;
    }
    Z80_INLINE void attention() {
        c.r = add_refresh(c.r, fetches);
        fetches = 0;
        c.cycles = cycles();
        end_run();
    }
    Z80_INLINE uint8_t in(z80_cpu&, uint16_t port) {
        c.cycles = cycles();
        const uint8_t v = B::in(c, port);
        if (c.nmi_pending | c.irq_line) end_run();
        return v;
    }
    Z80_INLINE void out(z80_cpu&, uint16_t port, uint8_t v) {
        if (out_plain<B>(c, port, v)) return;
        c.cycles = cycles();
        B::out(c, port, v);
        if (c.nmi_pending | c.irq_line) end_run();
    }
    int prefixed(z80_cpu&, uint8_t) { return 0; }  // not reached: the prefixes have code of their own
};

#define Z80_EACH_OPCODE(X) \
    X(0x00) X(0x01) X(0x02) X(0x03) X(0x04) X(0x05) X(0x06) X(0x07) X(0x08) X(0x09) X(0x0A) X(0x0B) X(0x0C) X(0x0D) X(0x0E) X(0x0F) \
    X(0x10) X(0x11) X(0x12) X(0x13) X(0x14) X(0x15) X(0x16) X(0x17) X(0x18) X(0x19) X(0x1A) X(0x1B) X(0x1C) X(0x1D) X(0x1E) X(0x1F) \
    X(0x20) X(0x21) X(0x22) X(0x23) X(0x24) X(0x25) X(0x26) X(0x27) X(0x28) X(0x29) X(0x2A) X(0x2B) X(0x2C) X(0x2D) X(0x2E) X(0x2F) \
    X(0x30) X(0x31) X(0x32) X(0x33) X(0x34) X(0x35) X(0x36) X(0x37) X(0x38) X(0x39) X(0x3A) X(0x3B) X(0x3C) X(0x3D) X(0x3E) X(0x3F) \
    X(0x40) X(0x41) X(0x42) X(0x43) X(0x44) X(0x45) X(0x46) X(0x47) X(0x48) X(0x49) X(0x4A) X(0x4B) X(0x4C) X(0x4D) X(0x4E) X(0x4F) \
    X(0x50) X(0x51) X(0x52) X(0x53) X(0x54) X(0x55) X(0x56) X(0x57) X(0x58) X(0x59) X(0x5A) X(0x5B) X(0x5C) X(0x5D) X(0x5E) X(0x5F) \
    X(0x60) X(0x61) X(0x62) X(0x63) X(0x64) X(0x65) X(0x66) X(0x67) X(0x68) X(0x69) X(0x6A) X(0x6B) X(0x6C) X(0x6D) X(0x6E) X(0x6F) \
    X(0x70) X(0x71) X(0x72) X(0x73) X(0x74) X(0x75) X(0x76) X(0x77) X(0x78) X(0x79) X(0x7A) X(0x7B) X(0x7C) X(0x7D) X(0x7E) X(0x7F) \
    X(0x80) X(0x81) X(0x82) X(0x83) X(0x84) X(0x85) X(0x86) X(0x87) X(0x88) X(0x89) X(0x8A) X(0x8B) X(0x8C) X(0x8D) X(0x8E) X(0x8F) \
    X(0x90) X(0x91) X(0x92) X(0x93) X(0x94) X(0x95) X(0x96) X(0x97) X(0x98) X(0x99) X(0x9A) X(0x9B) X(0x9C) X(0x9D) X(0x9E) X(0x9F) \
    X(0xA0) X(0xA1) X(0xA2) X(0xA3) X(0xA4) X(0xA5) X(0xA6) X(0xA7) X(0xA8) X(0xA9) X(0xAA) X(0xAB) X(0xAC) X(0xAD) X(0xAE) X(0xAF) \
    X(0xB0) X(0xB1) X(0xB2) X(0xB3) X(0xB4) X(0xB5) X(0xB6) X(0xB7) X(0xB8) X(0xB9) X(0xBA) X(0xBB) X(0xBC) X(0xBD) X(0xBE) X(0xBF) \
    X(0xC0) X(0xC1) X(0xC2) X(0xC3) X(0xC4) X(0xC5) X(0xC6) X(0xC7) X(0xC8) X(0xC9) X(0xCA) X(0xCB) X(0xCC) X(0xCD) X(0xCE) X(0xCF) \
    X(0xD0) X(0xD1) X(0xD2) X(0xD3) X(0xD4) X(0xD5) X(0xD6) X(0xD7) X(0xD8) X(0xD9) X(0xDA) X(0xDB) X(0xDC) X(0xDD) X(0xDE) X(0xDF) \
    X(0xE0) X(0xE1) X(0xE2) X(0xE3) X(0xE4) X(0xE5) X(0xE6) X(0xE7) X(0xE8) X(0xE9) X(0xEA) X(0xEB) X(0xEC) X(0xED) X(0xEE) X(0xEF) \
    X(0xF0) X(0xF1) X(0xF2) X(0xF3) X(0xF4) X(0xF5) X(0xF6) X(0xF7) X(0xF8) X(0xF9) X(0xFA) X(0xFB) X(0xFC) X(0xFD) X(0xFE) X(0xFF)

template <class B>
[[gnu::noinline]] void run_threaded(z80_cpu& c, quiet_run_state& st) {
    uint64_t& limit = st.limit;  // seldom needed: left in memory
    int64_t over = static_cast<int64_t>(st.cycles - st.limit);
    unsigned fetches = st.fetches;
    uint16_t pc = st.pc;
    threaded_steps<B> steps{c, fetches, over, limit, pc};
    // T-states of the DD/FD prefixes before the instruction, and how many
    // there were. Kept in memory: every label is a jump target of every
    // dispatch, so a register holding them would be taken from all opcodes.
    volatile int prefix_t = 0;
    volatile int chain = 0;

#define Z80_LABEL_ADDRESS(n) &&op_##n,
#define Z80_IX_LABEL_ADDRESS(n) &&ix_##n,
#define Z80_IY_LABEL_ADDRESS(n) &&iy_##n,
    static const void* const k_code[256] = {Z80_EACH_OPCODE(Z80_LABEL_ADDRESS)};
    static const void* const k_code_ix[256] = {Z80_EACH_OPCODE(Z80_IX_LABEL_ADDRESS)};
    static const void* const k_code_iy[256] = {Z80_EACH_OPCODE(Z80_IY_LABEL_ADDRESS)};
#undef Z80_IY_LABEL_ADDRESS
#undef Z80_IX_LABEL_ADDRESS
#undef Z80_LABEL_ADDRESS

#define Z80_NEXT                      \
    do {                              \
        ++fetches;                    \
        goto* k_code[rd<B>(c, pc++)]; \
    } while (0)
    // The opcodes DD and FD themselves start (or go on with) a prefix
    // chain; a chain longer than k_max_prefix_chain ends the step there.
#define Z80_OPCODE_CODE(n)                                                     \
    op_##n : {                                                                 \
        if constexpr (n == 0xDD || n == 0xFD) {                                \
            prefix_t = 0;                                                      \
            chain = 0;                                                         \
            if constexpr (n == 0xDD) goto ix_prefix;                           \
            else goto iy_prefix;                                               \
        } else {                                                               \
            if constexpr (clears_q<USE_HL>(n)) c.q = 0;                        \
            over += exec_main<B, USE_HL>(c, n, steps);                         \
            if (over >= 0) goto done;                                          \
            Z80_NEXT;                                                          \
        }                                                                      \
    }
#define Z80_PREFIXED_CODE(label, M, n)                                                    \
    label##n : {                                                                          \
        if constexpr (n == 0xDD) goto ix_prefix;                                          \
        else if constexpr (n == 0xFD) goto iy_prefix;                                     \
        else {                                                                            \
            if constexpr (clears_q<M>(n)) c.q = 0;                                        \
            over += prefix_t + exec_main<B, M>(c, n, steps);                              \
            if (over >= 0) goto done;                                                     \
            Z80_NEXT;                                                                     \
        }                                                                                 \
    }
#define Z80_IX_CODE(n) Z80_PREFIXED_CODE(ix_, USE_IX, n)
#define Z80_IY_CODE(n) Z80_PREFIXED_CODE(iy_, USE_IY, n)

    Z80_NEXT;
    // One more prefix: the next byte is an opcode fetch, looked up in the
    // table of the index register this prefix selects.
#define Z80_PREFIX(table)                                   \
    do {                                                    \
        prefix_t = prefix_t + 4;                            \
        chain = chain + 1;                                  \
        if (chain > k_max_prefix_chain) goto chain_cut;     \
        ++fetches;                                          \
        goto* table[rd<B>(c, pc++)];                        \
    } while (0)
ix_prefix:
    Z80_PREFIX(k_code_ix);
iy_prefix:
    Z80_PREFIX(k_code_iy);
#undef Z80_PREFIX
chain_cut:
    c.q = 0;
    over += prefix_t;
    if (over >= 0) goto done;
    Z80_NEXT;

    Z80_EACH_OPCODE(Z80_OPCODE_CODE)
    Z80_EACH_OPCODE(Z80_IX_CODE)
    Z80_EACH_OPCODE(Z80_IY_CODE)
#undef Z80_IY_CODE
#undef Z80_IX_CODE
#undef Z80_PREFIXED_CODE
done:
    // A bus may carry the run on past its limit (the machine's next scan
    // line): it gets the processor record up to date and answers whether to
    // go on, with the new limit.
    if constexpr (requires { B::run_on(c, limit); }) {
        c.pc = pc;
        c.r = add_refresh(c.r, fetches);
        fetches = 0;
        c.cycles = steps.cycles();
        if (B::run_on(c, limit)) {
            over = static_cast<int64_t>(c.cycles - limit);
            Z80_NEXT;
        }
    }
    st.cycles = steps.cycles();
    st.fetches = fetches;
    st.pc = pc;
#undef Z80_OPCODE_CODE
#undef Z80_NEXT
}
#undef Z80_EACH_OPCODE
#else
#define Z80_THREADED 0
#endif

// What a run on the quiet path watches besides the T-state count. The plain
// run watches nothing. A debugger's run (run_quiet_watched) counts its steps
// and may look at every instruction before it starts:
//   counts       stop after `left` steps (each instruction, interrupt
//                acceptance or halted refresh cycle is one);
//   watches      call before(pc) ahead of every step; a non-zero answer
//                stops the run before that step and is returned;
//   exact        keep R and the T-state count in the processor record at
//                every instruction (the count as at the instruction's start),
//                for a watch or a bus that looks at them; this also makes a
//                bus whose memory accesses read the processor's state (a
//                debugger's hook, which cannot raise an interrupt) quiet
//                enough for this run;
//   halt_skippable()  whether halted refresh cycles may be counted at once
//                (not when before() must see each of them).
// All of it compiles out of the plain run.
struct unwatched {
    static constexpr bool counts = false;
    static constexpr bool watches = false;
    static constexpr bool exact = false;
    static int before(uint16_t) { return 0; }
    static bool halt_skippable() { return true; }
};

// run_quiet_watched results besides a watch's own (positive) answers.
enum quiet_result { QUIET_REACHED = 0, QUIET_STEPS_DONE = -1 };

// Steps until `cycles` reaches `until`, or the step count or the watch stops it.
template <class B, class W>
Z80_INLINE int run_quiet_watched(z80_cpu& c, uint64_t until, unsigned& left, const W& watch) {
    uint64_t cycles = c.cycles;
    while (cycles < until) {
        uint64_t limit = until;
        if constexpr (W::watches) {
            if (const int stop = watch.before(c.pc)) return stop;
        }
        if (c.nmi_pending || (c.irq_line && c.iff1) || c.halted) {
            if (!c.nmi_pending && !(c.irq_line && c.iff1) && watch.halt_skippable()) {
                // Halted with nothing to wake it: every step until `until` is
                // the same refresh cycle of 4 T-states, so they are counted at once.
                uint64_t n = (until - cycles + 3) / 4;
                if constexpr (W::counts) n = n < left ? n : left;
                c.cycles = cycles;
                z80_halted_cycles(&c, n);
                cycles = c.cycles;
                if constexpr (W::counts) {
                    left -= static_cast<unsigned>(n);
                    if (left == 0) return QUIET_STEPS_DONE;
                }
                continue;
            }
            const int t = step_special<B>(c);
            if (t >= 0) {
                cycles += static_cast<uint64_t>(t);
                c.cycles = cycles;
                if constexpr (W::counts) {
                    if (--left == 0) return QUIET_STEPS_DONE;
                }
                continue;
            }
            limit = cycles + 1;  // the check stays due: one instruction only
        } else {
            c.ei_delay = 0;
        }
#if Z80_THREADED
        if constexpr (std::is_same_v<W, unwatched>) {
            quiet_run_state st{cycles, limit, 0, c.pc};
            run_threaded<B>(c, st);
            cycles = st.cycles;
            c.pc = st.pc;
            c.r = add_refresh(c.r, st.fetches);
            c.cycles = cycles;
            continue;
        }
#endif
        unsigned fetches = 0;
        // An exact run leaves the program counter in the processor record,
        // where the watch and the bus may look at it.
        uint16_t local_pc = c.pc;
        uint16_t& pc = W::exact ? c.pc : local_pc;
        quiet_steps<B> steps{c, fetches, cycles, limit, pc};
        [[maybe_unused]] bool first = true;
        do {
            if constexpr (W::exact) c.cycles = cycles;
            if constexpr (W::watches) {
                // The first instruction was looked at above.
                if (!first) {
                    if (const int stop = watch.before(pc)) {
                        c.pc = pc;
                        c.r = add_refresh(c.r, fetches);
                        c.cycles = cycles;
                        return stop;
                    }
                }
                first = false;
            }
            if constexpr (W::exact) c.r = add_refresh(c.r, 1);
            else ++fetches;
            const uint8_t op = rd<B>(c, pc++);
            cycles += static_cast<uint64_t>(dispatch<B, USE_HL>(c, op, steps));
            if constexpr (W::counts) {
                if (--left == 0) {
                    c.pc = pc;
                    c.r = add_refresh(c.r, fetches);
                    c.cycles = cycles;
                    return QUIET_STEPS_DONE;
                }
            }
        } while (cycles < limit);
        c.pc = pc;
        c.r = add_refresh(c.r, fetches);
        c.cycles = cycles;
    }
    return QUIET_REACHED;
}

template <class B>
void run_quiet(z80_cpu& c, uint64_t until) {
    unsigned unlimited = 0;
    run_quiet_watched<B>(c, until, unlimited, unwatched{});
}

// Steps until `cycles` reaches `until` (the last instruction may end past it).
template <class B>
void run(z80_cpu& c, uint64_t until) {
    if constexpr (has_quiet_memory<B>()) {
        run_quiet<B>(c, until);
    } else {
        while (c.cycles < until) c.cycles += static_cast<uint64_t>(step<B>(c));
    }
}

}  // namespace z80_internal

template <class B>
void z80_run_on(z80_cpu* cpu, uint64_t until) {
    z80_internal::run<B>(*cpu, until);
}

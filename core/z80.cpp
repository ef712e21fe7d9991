// Z80 instruction execution: interrupts, prefixes and the x/y/z decoders.
//
// Opcodes are decoded on their bit fields: x = bits 7-6, y = bits 5-3,
// z = bits 2-0, with p = y >> 1 and q = y & 1. The main decoder is a template
// on the index mode (HL, IX or IY) chosen by the last DD/FD prefix, so the
// HL/H/L forms resolve at compile time instead of per access.
#include "core/z80.h"

#include <array>
#include <cstddef>
#include <utility>

#include "core/z80_alu.h"

using namespace z80_internal;

namespace {

enum IndexMode { USE_HL = 0, USE_IX = 1, USE_IY = 2 };

// A chain of DD/FD prefixes longer than this is split across steps (each
// extra prefix behaves as the NOP-like prefix it is), so that memory filled
// with prefixes cannot keep one step running forever.
constexpr int k_max_prefix_chain = 64;

// --- Bus ------------------------------------------------------------------------

inline uint8_t rd(z80_cpu& c, uint16_t a) { return c.mem_read(c.ctx, a); }
inline void wr(z80_cpu& c, uint16_t a, uint8_t v) { c.mem_write(c.ctx, a, v); }
inline uint8_t port_in(z80_cpu& c, uint16_t p) { return c.io_read(c.ctx, p); }
inline void port_out(z80_cpu& c, uint16_t p, uint8_t v) { c.io_write(c.ctx, p, v); }

inline uint16_t rd16(z80_cpu& c, uint16_t a) {
    const uint8_t lo = rd(c, a);
    return static_cast<uint16_t>(lo | rd(c, static_cast<uint16_t>(a + 1)) << 8);
}
inline void wr16(z80_cpu& c, uint16_t a, uint16_t v) {
    wr(c, a, static_cast<uint8_t>(v));
    wr(c, static_cast<uint16_t>(a + 1), static_cast<uint8_t>(v >> 8));
}

inline uint8_t fetch(z80_cpu& c) { return rd(c, c.pc++); }
inline uint16_t fetch16(z80_cpu& c) {
    const uint16_t v = rd16(c, c.pc);
    c.pc = static_cast<uint16_t>(c.pc + 2);
    return v;
}

// An opcode fetch (M1 cycle): also counts in the low 7 bits of R.
inline uint8_t fetch_opcode(z80_cpu& c) {
    c.r = static_cast<uint8_t>((c.r & 0x80) | ((c.r + 1) & 0x7F));
    return rd(c, c.pc++);
}
inline void bump_r(z80_cpu& c) { c.r = static_cast<uint8_t>((c.r & 0x80) | ((c.r + 1) & 0x7F)); }

inline void push(z80_cpu& c, uint16_t v) {
    c.sp = static_cast<uint16_t>(c.sp - 1);
    wr(c, c.sp, static_cast<uint8_t>(v >> 8));
    c.sp = static_cast<uint16_t>(c.sp - 1);
    wr(c, c.sp, static_cast<uint8_t>(v));
}
inline uint16_t pop(z80_cpu& c) {
    const uint16_t v = rd16(c, c.sp);
    c.sp = static_cast<uint16_t>(c.sp + 2);
    return v;
}

// --- Registers by encoding --------------------------------------------------------

template <int M>
inline uint16_t get_hx(const z80_cpu& c) {
    if constexpr (M == USE_HL) return hl(c);
    else if constexpr (M == USE_IX) return c.ix;
    else return c.iy;
}
template <int M>
inline void set_hx(z80_cpu& c, uint16_t v) {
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
inline uint8_t get_r8(const z80_cpu& c, int r) {
    if constexpr (M != USE_HL) {
        if (r == 4) return static_cast<uint8_t>(get_hx<M>(c) >> 8);
        if (r == 5) return static_cast<uint8_t>(get_hx<M>(c));
    }
    return c.*k_r8[r];
}
template <int M>
inline void set_r8(z80_cpu& c, int r, uint8_t v) {
    if constexpr (M != USE_HL) {
        if (r == 4) return set_hx<M>(c, static_cast<uint16_t>((get_hx<M>(c) & 0x00FF) | v << 8));
        if (r == 5) return set_hx<M>(c, static_cast<uint16_t>((get_hx<M>(c) & 0xFF00) | v));
    }
    c.*k_r8[r] = v;
}

// Register pairs: rp (BC, DE, HL, SP) and rp2 (BC, DE, HL, AF).
template <int M>
inline uint16_t get_rp(const z80_cpu& c, int p) {
    switch (p) {
    case 0: return bc(c);
    case 1: return de(c);
    case 2: return get_hx<M>(c);
    default: return c.sp;
    }
}
template <int M>
inline void set_rp(z80_cpu& c, int p, uint16_t v) {
    switch (p) {
    case 0: set_bc(c, v); break;
    case 1: set_de(c, v); break;
    case 2: set_hx<M>(c, v); break;
    default: c.sp = v; break;
    }
}
template <int M>
inline uint16_t get_rp2(const z80_cpu& c, int p) {
    return p == 3 ? static_cast<uint16_t>(c.a << 8 | c.f) : get_rp<M>(c, p);
}
template <int M>
inline void set_rp2(z80_cpu& c, int p, uint16_t v) {
    if (p == 3) {
        c.a = static_cast<uint8_t>(v >> 8);
        c.f = static_cast<uint8_t>(v);
    } else {
        set_rp<M>(c, p, v);
    }
}

// Address of the memory operand: (HL), or (IX+d)/(IY+d) with the displacement
// fetched here. The indexed forms also set WZ.
template <int M>
inline uint16_t mem_operand(z80_cpu& c) {
    if constexpr (M == USE_HL) {
        return hl(c);
    } else {
        const int8_t d = static_cast<int8_t>(fetch(c));
        const uint16_t a = static_cast<uint16_t>(get_hx<M>(c) + d);
        c.wz = a;
        return a;
    }
}
// Extra T-states the displacement of an indexed memory operand costs.
template <int M>
constexpr int disp_cost = (M == USE_HL) ? 0 : 8;

// Condition cc (NZ Z NC C PO PE P M).
inline bool cond(const z80_cpu& c, int y) {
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

inline bool parity_odd(unsigned v) { return !(szp[v & 0xFF] & Z80_PF); }

// A repeating block instruction that goes round again: back to the ED byte,
// WZ and the undocumented flags follow the new PC.
inline void block_repeat(z80_cpu& c) {
    c.pc = static_cast<uint16_t>(c.pc - 2);
    c.wz = static_cast<uint16_t>(c.pc + 1);
    c.f = static_cast<uint8_t>((c.f & ~XY) | ((c.pc >> 8) & XY));
    c.q = c.f;
}

// --- CB prefix ----------------------------------------------------------------------

[[gnu::always_inline]] inline int exec_cb_op(z80_cpu& c, uint8_t op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    if (z == 6) {
        const uint16_t a = hl(c);
        const uint8_t v = rd(c, a);
        switch (x) {
        case 0: wr(c, a, rot8(c, y, v)); return 15;
        case 1: bit8(c, y, v, static_cast<uint8_t>(c.wz >> 8)); return 12;
        case 2: wr(c, a, static_cast<uint8_t>(v & ~(1u << y))); return 15;
        default: wr(c, a, static_cast<uint8_t>(v | (1u << y))); return 15;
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

template <int OP>
int cb_op(z80_cpu& c) {
    return exec_cb_op(c, OP);
}

// Handlers of the CB and ED groups, one per opcode.
using CbFn = int (*)(z80_cpu&);
template <std::size_t... I>
constexpr std::array<CbFn, 256> make_cb_table(std::index_sequence<I...>) {
    return {&cb_op<static_cast<int>(I)>...};
}
constexpr std::array<CbFn, 256> k_cb_ops = make_cb_table(std::make_index_sequence<256>{});

int exec_cb(z80_cpu& c) {
    const uint8_t op = fetch_opcode(c);
    return k_cb_ops[op](c);
}

// DD CB d op / FD CB d op: the displacement comes before the opcode, neither is
// an opcode fetch. Results are also copied into register z unless z = 6.
template <int M>
int exec_index_cb(z80_cpu& c) {
    const int8_t d = static_cast<int8_t>(fetch(c));
    const uint8_t op = fetch(c);
    const uint16_t a = static_cast<uint16_t>(get_hx<M>(c) + d);
    c.wz = a;
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    const uint8_t v = rd(c, a);
    uint8_t r;
    switch (x) {
    case 0: r = rot8(c, y, v); break;
    case 1: bit8(c, y, v, static_cast<uint8_t>(a >> 8)); return 16;
    case 2: r = static_cast<uint8_t>(v & ~(1u << y)); break;
    default: r = static_cast<uint8_t>(v | (1u << y)); break;
    }
    wr(c, a, r);
    if (z != 6) set_r8<USE_HL>(c, z, r);
    return 19;
}

// --- ED prefix: block instructions ---------------------------------------------------

// LDI/LDD/LDIR/LDDR. dir = +1 or -1.
[[gnu::always_inline]] inline int block_ld(z80_cpu& c, int dir, bool repeat) {
    const uint8_t v = rd(c, hl(c));
    wr(c, de(c), v);
    set_hl(c, static_cast<uint16_t>(hl(c) + dir));
    set_de(c, static_cast<uint16_t>(de(c) + dir));
    const uint16_t n = static_cast<uint16_t>(bc(c) - 1);
    set_bc(c, n);
    const uint8_t k = static_cast<uint8_t>(c.a + v);
    set_flags(c, static_cast<uint8_t>((c.f & (Z80_SF | Z80_ZF | Z80_CF)) | (n ? Z80_PF : 0) | (k & Z80_XF) |
                                      ((k & 0x02) << 4)));
    if (repeat && n != 0) {
        block_repeat(c);
        return 21;
    }
    return 16;
}

// CPI/CPD/CPIR/CPDR.
[[gnu::always_inline]] inline int block_cp(z80_cpu& c, int dir, bool repeat) {
    const uint8_t v = rd(c, hl(c));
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
        block_repeat(c);
        return 21;
    }
    return 16;
}

// Flags of the block I/O group; on a repeating iteration H and P/V are then
// adjusted from B and the transferred byte.
void block_io_flags(z80_cpu& c, uint8_t v, unsigned k, bool repeating) {
    uint8_t f = static_cast<uint8_t>(sz53(c.b) | ((v & 0x80) ? Z80_NF : 0) | (k > 255 ? (Z80_HF | Z80_CF) : 0) |
                                     (szp[(k & 7) ^ c.b] & Z80_PF));
    if (repeating) {
        block_repeat(c);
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
[[gnu::always_inline]] inline int block_in(z80_cpu& c, int dir, bool repeat) {
    const uint16_t port = bc(c);
    const uint8_t v = port_in(c, port);
    c.wz = static_cast<uint16_t>(port + dir);
    wr(c, hl(c), v);
    c.b = static_cast<uint8_t>(c.b - 1);
    set_hl(c, static_cast<uint16_t>(hl(c) + dir));
    const unsigned k = v + static_cast<uint8_t>(c.c + dir);
    const bool again = repeat && c.b != 0;
    block_io_flags(c, v, k, again);
    return again ? 21 : 16;
}

// OUTI/OUTD/OTIR/OTDR: B is decremented before the port write.
[[gnu::always_inline]] inline int block_out(z80_cpu& c, int dir, bool repeat) {
    const uint8_t v = rd(c, hl(c));
    c.b = static_cast<uint8_t>(c.b - 1);
    const uint16_t port = bc(c);
    port_out(c, port, v);
    c.wz = static_cast<uint16_t>(port + dir);
    set_hl(c, static_cast<uint16_t>(hl(c) + dir));
    const unsigned k = v + c.l;
    const bool again = repeat && c.b != 0;
    block_io_flags(c, v, k, again);
    return again ? 21 : 16;
}

// y = 4-7 selects I/D/IR/DR, z = 0-3 selects LD/CP/IN/OUT.
[[gnu::always_inline]] inline int exec_block(z80_cpu& c, int y, int z) {
    const int dir = (y & 1) ? -1 : 1;
    const bool repeat = y >= 6;
    switch (z) {
    case 0: return block_ld(c, dir, repeat);
    case 1: return block_cp(c, dir, repeat);
    case 2: return block_in(c, dir, repeat);
    default: return block_out(c, dir, repeat);
    }
}

// --- ED prefix -----------------------------------------------------------------------------

[[gnu::always_inline]] inline int exec_ed_op(z80_cpu& c, uint8_t op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    if (x == 2 && y >= 4 && z <= 3) return exec_block(c, y, z);
    if (x != 1) return 8;  // undefined: an 8 T-state no-operation

    switch (z) {
    case 0: {  // IN r,(C); y = 6 only sets the flags
        const uint16_t port = bc(c);
        const uint8_t v = port_in(c, port);
        c.wz = static_cast<uint16_t>(port + 1);
        set_flags(c, static_cast<uint8_t>((c.f & Z80_CF) | szp[v]));
        if (y != 6) set_r8<USE_HL>(c, y, v);
        return 12;
    }
    case 1: {  // OUT (C),r; y = 6 writes 0
        const uint16_t port = bc(c);
        port_out(c, port, y == 6 ? 0 : get_r8<USE_HL>(c, y));
        c.wz = static_cast<uint16_t>(port + 1);
        return 12;
    }
    case 2:
        if (q == 0) sbc16(c, get_rp<USE_HL>(c, p));
        else adc16(c, get_rp<USE_HL>(c, p));
        return 15;
    case 3: {
        const uint16_t nn = fetch16(c);
        if (q == 0) wr16(c, nn, get_rp<USE_HL>(c, p));
        else set_rp<USE_HL>(c, p, rd16(c, nn));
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
        c.pc = pop(c);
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
        const uint8_t v = rd(c, a);
        wr(c, a, static_cast<uint8_t>((c.a << 4) | (v >> 4)));
        c.a = static_cast<uint8_t>((c.a & 0xF0) | (v & 0x0F));
        c.wz = static_cast<uint16_t>(a + 1);
        set_flags(c, static_cast<uint8_t>((c.f & Z80_CF) | szp[c.a]));
        return 18;
    }
    case 5: {  // RLD
        const uint16_t a = hl(c);
        const uint8_t v = rd(c, a);
        wr(c, a, static_cast<uint8_t>((v << 4) | (c.a & 0x0F)));
        c.a = static_cast<uint8_t>((c.a & 0xF0) | (v >> 4));
        c.wz = static_cast<uint16_t>(a + 1);
        set_flags(c, static_cast<uint8_t>((c.f & Z80_CF) | szp[c.a]));
        return 18;
    }
    default: return 8;  // ED 77, ED 7F
    }
}

template <int OP>
int ed_op(z80_cpu& c) {
    return exec_ed_op(c, OP);
}

template <std::size_t... I>
constexpr std::array<CbFn, 256> make_ed_table(std::index_sequence<I...>) {
    return {&ed_op<static_cast<int>(I)>...};
}
constexpr std::array<CbFn, 256> k_ed_ops = make_ed_table(std::make_index_sequence<256>{});

int exec_ed(z80_cpu& c) {
    const uint8_t op = fetch_opcode(c);
    return k_ed_ops[op](c);
}

// --- Main opcode table ------------------------------------------------------------------

// x = 0: relative jumps, 16-bit loads and arithmetic, indirect loads, INC/DEC,
// 8-bit immediate loads and the accumulator/flag operations.
template <int M>
[[gnu::always_inline]] inline int exec_x0(z80_cpu& c, int y, int z, uint8_t prev_q) {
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
            const int8_t e = static_cast<int8_t>(fetch(c));
            c.b = static_cast<uint8_t>(c.b - 1);
            if (c.b == 0) return 8;
            c.pc = static_cast<uint16_t>(c.pc + e);
            c.wz = c.pc;
            return 13;
        }
        default: {  // JR e, JR cc,e
            const int8_t e = static_cast<int8_t>(fetch(c));
            if (y >= 4 && !cond(c, y - 4)) return 7;
            c.pc = static_cast<uint16_t>(c.pc + e);
            c.wz = c.pc;
            return 12;
        }
        }
    case 1:
        if (q == 0) {
            set_rp<M>(c, p, fetch16(c));
            return 10;
        }
        set_hx<M>(c, add16(c, get_hx<M>(c), get_rp<M>(c, p)));
        return 11;
    case 2:
        switch (y) {
        case 0:
        case 2: {  // LD (BC),A / LD (DE),A
            const uint16_t a = (y == 0) ? bc(c) : de(c);
            wr(c, a, c.a);
            c.wz = static_cast<uint16_t>(c.a << 8 | ((a + 1) & 0xFF));
            return 7;
        }
        case 1:
        case 3: {  // LD A,(BC) / LD A,(DE)
            const uint16_t a = (y == 1) ? bc(c) : de(c);
            c.a = rd(c, a);
            c.wz = static_cast<uint16_t>(a + 1);
            return 7;
        }
        case 4: {  // LD (nn),HL
            const uint16_t nn = fetch16(c);
            wr16(c, nn, get_hx<M>(c));
            c.wz = static_cast<uint16_t>(nn + 1);
            return 16;
        }
        case 5: {  // LD HL,(nn)
            const uint16_t nn = fetch16(c);
            set_hx<M>(c, rd16(c, nn));
            c.wz = static_cast<uint16_t>(nn + 1);
            return 16;
        }
        case 6: {  // LD (nn),A
            const uint16_t nn = fetch16(c);
            wr(c, nn, c.a);
            c.wz = static_cast<uint16_t>(c.a << 8 | ((nn + 1) & 0xFF));
            return 13;
        }
        default: {  // LD A,(nn)
            const uint16_t nn = fetch16(c);
            c.a = rd(c, nn);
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
            const uint16_t a = mem_operand<M>(c);
            const uint8_t v = rd(c, a);
            wr(c, a, z == 4 ? inc8(c, v) : dec8(c, v));
            return 11 + disp_cost<M>;
        }
        set_r8<M>(c, y, z == 4 ? inc8(c, get_r8<M>(c, y)) : dec8(c, get_r8<M>(c, y)));
        return 4;
    case 6:
        if (y == 6) {  // LD (HL),n; the indexed form reads d and n back to back
            const uint16_t a = mem_operand<M>(c);
            wr(c, a, fetch(c));
            return (M == USE_HL) ? 10 : 15;
        }
        set_r8<M>(c, y, fetch(c));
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
            set_flags(c, static_cast<uint8_t>((c.f & SZP) | Z80_CF | (((prev_q ^ c.f) | c.a) & XY)));
            break;
        default:  // CCF
            set_flags(c, static_cast<uint8_t>((c.f & SZP) | ((c.f & Z80_CF) ? Z80_HF : Z80_CF) |
                                              (((prev_q ^ c.f) | c.a) & XY)));
            break;
        }
        return 4;
    }
}

// x = 1: LD r,r' (and HALT). With an index prefix, a form that also uses
// (IX+d) keeps the real H and L for the other operand.
template <int M>
[[gnu::always_inline]] inline int exec_x1(z80_cpu& c, int y, int z) {
    if (y == 6 && z == 6) {  // HALT: PC stays past it, so an interrupt returns there
        c.halted = 1;
        return 4;
    }
    if (z == 6) {
        const uint8_t v = rd(c, mem_operand<M>(c));
        set_r8<USE_HL>(c, y, v);
        return 7 + disp_cost<M>;
    }
    if (y == 6) {
        const uint16_t a = mem_operand<M>(c);
        wr(c, a, get_r8<USE_HL>(c, z));
        return 7 + disp_cost<M>;
    }
    set_r8<M>(c, y, get_r8<M>(c, z));
    return 4;
}

// x = 3: returns, jumps, calls, stack, I/O with immediate port, exchanges,
// immediate ALU operations, restarts, and the CB/ED prefixes.
template <int M>
[[gnu::always_inline]] inline int exec_x3(z80_cpu& c, int y, int z) {
    const int p = y >> 1, q = y & 1;
    switch (z) {
    case 0:  // RET cc
        if (!cond(c, y)) return 5;
        c.pc = pop(c);
        c.wz = c.pc;
        return 11;
    case 1:
        if (q == 0) {
            set_rp2<M>(c, p, pop(c));
            return 10;
        }
        switch (p) {
        case 0:  // RET
            c.pc = pop(c);
            c.wz = c.pc;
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
            c.pc = get_hx<M>(c);
            return 4;
        default:  // LD SP,HL
            c.sp = get_hx<M>(c);
            return 6;
        }
    case 2: {  // JP cc,nn
        const uint16_t nn = fetch16(c);
        c.wz = nn;
        if (cond(c, y)) c.pc = nn;
        return 10;
    }
    case 3:
        switch (y) {
        case 0: {  // JP nn
            const uint16_t nn = fetch16(c);
            c.wz = nn;
            c.pc = nn;
            return 10;
        }
        case 1:
            if constexpr (M == USE_HL) return exec_cb(c);
            else return exec_index_cb<M>(c);
        case 2: {  // OUT (n),A
            const uint8_t n = fetch(c);
            port_out(c, static_cast<uint16_t>(c.a << 8 | n), c.a);
            c.wz = static_cast<uint16_t>(c.a << 8 | ((n + 1) & 0xFF));
            return 11;
        }
        case 3: {  // IN A,(n)
            const uint8_t n = fetch(c);
            const uint16_t port = static_cast<uint16_t>(c.a << 8 | n);
            c.a = port_in(c, port);
            c.wz = static_cast<uint16_t>(port + 1);
            return 11;
        }
        case 4: {  // EX (SP),HL
            const uint16_t v = rd16(c, c.sp);
            wr16(c, c.sp, get_hx<M>(c));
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
        const uint16_t nn = fetch16(c);
        c.wz = nn;
        if (!cond(c, y)) return 10;
        push(c, c.pc);
        c.pc = nn;
        return 17;
    }
    case 5:
        if (q == 0) {
            push(c, get_rp2<M>(c, p));
            return 11;
        }
        if (p == 0) {  // CALL nn
            const uint16_t nn = fetch16(c);
            c.wz = nn;
            push(c, c.pc);
            c.pc = nn;
            return 17;
        }
        return exec_ed(c);  // p = 2; the DD/FD bytes (p = 1, 3) never reach here
    case 6:
        alu8(c, y, fetch(c));
        return 7;
    default:  // RST
        push(c, c.pc);
        c.pc = static_cast<uint16_t>(y * 8);
        c.wz = c.pc;
        return 11;
    }
}

template <int M>
[[gnu::always_inline]] inline int exec_main(z80_cpu& c, uint8_t op, uint8_t prev_q) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    switch (x) {
    case 0: return exec_x0<M>(c, y, z, prev_q);
    case 1: return exec_x1<M>(c, y, z);
    case 2:
        if (z == 6) {
            alu8(c, y, rd(c, mem_operand<M>(c)));
            return 7 + disp_cost<M>;
        }
        alu8(c, y, get_r8<M>(c, z));
        return 4;
    default: return exec_x3<M>(c, y, z);
    }
}

// The dispatch: one case per opcode, each the decoder above with the opcode
// fixed at compile time, so every case folds down to its single instruction
// and the whole step is one jump through one table.
#define Z80_CASE(n) \
    case (n): return exec_main<M>(c, static_cast<uint8_t>(n), prev_q);
#define Z80_CASE4(n) Z80_CASE(n) Z80_CASE((n) + 1) Z80_CASE((n) + 2) Z80_CASE((n) + 3)
#define Z80_CASE16(n) Z80_CASE4(n) Z80_CASE4((n) + 4) Z80_CASE4((n) + 8) Z80_CASE4((n) + 12)
#define Z80_CASE64(n) Z80_CASE16(n) Z80_CASE16((n) + 16) Z80_CASE16((n) + 32) Z80_CASE16((n) + 48)

template <int M>
[[gnu::always_inline]] inline int dispatch(z80_cpu& c, uint8_t op, uint8_t prev_q) {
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

// Maskable interrupt acceptance in the current mode.
int accept_irq(z80_cpu& c) {
    c.halted = 0;
    c.iff1 = c.iff2 = 0;
    bump_r(c);
    push(c, c.pc);
    int t;
    switch (c.im) {
    case 2:
        c.pc = rd16(c, static_cast<uint16_t>(c.i << 8 | c.irq_data));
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
int step_special(z80_cpu& c) {
    if (c.nmi_pending) {
        c.nmi_pending = 0;
        c.halted = 0;
        c.iff1 = 0;
        bump_r(c);
        push(c, c.pc);
        c.pc = c.wz = 0x0066;
        c.q = 0;
        return 11;
    }
    if (c.irq_line && c.iff1) {
        if (c.ei_delay) {
            c.ei_delay = 0;
        } else {
            c.q = 0;
            return accept_irq(c);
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

[[gnu::always_inline]] inline int step(z80_cpu& c) {
    if (c.nmi_pending || (c.irq_line && c.iff1) || c.halted) {
        const int t = step_special(c);
        if (t >= 0) return t;
    } else {
        c.ei_delay = 0;
    }

    const uint8_t prev_q = c.q;
    c.q = 0;
    uint8_t op = fetch_opcode(c);
    if (op != 0xDD && op != 0xFD) return dispatch<USE_HL>(c, op, prev_q);

    int t = 0;
    int chain = 0;
    uint8_t prefix;
    do {
        prefix = op;
        t += 4;
        if (++chain > k_max_prefix_chain) return t;
        op = fetch_opcode(c);
    } while (op == 0xDD || op == 0xFD);

    // The byte after the prefix was fetched as an opcode; prefixed CB forms
    // re-read their displacement and opcode as data.
    if (prefix == 0xDD) return t + dispatch<USE_IX>(c, op, prev_q);
    return t + dispatch<USE_IY>(c, op, prev_q);
}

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

void z80_run(z80_cpu* cpu, uint64_t until) {
    z80_cpu& c = *cpu;
    while (c.cycles < until) c.cycles += static_cast<uint64_t>(step(c));
}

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

// Z80 arithmetic and flag computation, shared by the instruction decoders.
//
// Every helper that computes flags stores them in F and in Q: the Q latch holds
// the flags written by the last instruction and decides bits 3 and 5 of
// SCF/CCF.
#pragma once

#include <array>
#include <cstdint>

#include "core/z80.h"

// The engine is instantiated once per bus in separate files (z80_exec.h), so
// its helpers are not local to one file and the compiler would otherwise be
// free to leave the small ones out of line in the hot loop.
#define Z80_INLINE [[gnu::always_inline]] inline

namespace z80_internal {

// S, Y and X copied from the value, Z when it is zero, P when its parity is even.
constexpr std::array<uint8_t, 256> make_szp() {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int ones = 0;
        for (int b = 0; b < 8; ++b) ones += (v >> b) & 1;
        t[v] = static_cast<uint8_t>((v & 0xA8) | (v == 0 ? Z80_ZF : 0) | ((ones & 1) ? 0 : Z80_PF));
    }
    return t;
}
inline constexpr std::array<uint8_t, 256> szp = make_szp();

// Interrupt mode set by ED 46, 4E, 56, 5E, 66, 6E, 76, 7E.
inline constexpr uint8_t im_table[8] = {0, 0, 1, 2, 0, 0, 1, 2};

constexpr uint8_t XY = Z80_XF | Z80_YF;
constexpr uint8_t SZP = Z80_SF | Z80_ZF | Z80_PF;

Z80_INLINE uint8_t sz53(uint8_t v) { return szp[v] & static_cast<uint8_t>(~Z80_PF); }

Z80_INLINE void set_flags(z80_cpu& c, uint8_t f) {
    c.f = f;
    c.q = f;
}

Z80_INLINE uint16_t bc(const z80_cpu& c) { return static_cast<uint16_t>(c.b << 8 | c.c); }
Z80_INLINE uint16_t de(const z80_cpu& c) { return static_cast<uint16_t>(c.d << 8 | c.e); }
Z80_INLINE uint16_t hl(const z80_cpu& c) { return static_cast<uint16_t>(c.h << 8 | c.l); }
Z80_INLINE void set_bc(z80_cpu& c, uint16_t v) { c.b = static_cast<uint8_t>(v >> 8); c.c = static_cast<uint8_t>(v); }
Z80_INLINE void set_de(z80_cpu& c, uint16_t v) { c.d = static_cast<uint8_t>(v >> 8); c.e = static_cast<uint8_t>(v); }
Z80_INLINE void set_hl(z80_cpu& c, uint16_t v) { c.h = static_cast<uint8_t>(v >> 8); c.l = static_cast<uint8_t>(v); }

// --- 8-bit arithmetic on A -------------------------------------------------

// H, P/V and C of an 8-bit addition or subtraction all follow from
// x = a ^ v ^ result (the result as an unsigned int, so that a borrow sets
// every bit above bit 7): bit 4 of x is the carry (borrow) into bit 4, bit 8
// the carry out of bit 7, and bits 7 and 8 differ on overflow. A table on
// bits 4-8 gives the three flags at once, with N for subtraction.
constexpr std::array<uint8_t, 32> make_hvc(bool sub) {
    std::array<uint8_t, 32> t{};
    for (int i = 0; i < 32; ++i) {
        const int carry_in_4 = i & 1, carry_in_7 = (i >> 3) & 1, carry_out = (i >> 4) & 1;
        t[i] = static_cast<uint8_t>((carry_in_4 ? Z80_HF : 0) | ((carry_in_7 ^ carry_out) ? Z80_PF : 0) |
                                    (carry_out ? Z80_CF : 0) | (sub ? Z80_NF : 0));
    }
    return t;
}
inline constexpr std::array<uint8_t, 32> add_hvc = make_hvc(false);
inline constexpr std::array<uint8_t, 32> sub_hvc = make_hvc(true);

Z80_INLINE void add8(z80_cpu& c, uint8_t v, int carry) {
    const unsigned r = c.a + v + carry;
    const uint8_t r8 = static_cast<uint8_t>(r);
    set_flags(c, static_cast<uint8_t>(sz53(r8) | add_hvc[((c.a ^ v ^ r) >> 4) & 0x1F]));
    c.a = r8;
}

Z80_INLINE void sub8(z80_cpu& c, uint8_t v, int carry) {
    const unsigned r = static_cast<unsigned>(c.a - v - carry);
    const uint8_t r8 = static_cast<uint8_t>(r);
    set_flags(c, static_cast<uint8_t>(sz53(r8) | sub_hvc[((c.a ^ v ^ r) >> 4) & 0x1F]));
    c.a = r8;
}

// CP takes X and Y from the operand rather than the result.
Z80_INLINE void cp8(z80_cpu& c, uint8_t v) {
    const unsigned r = static_cast<unsigned>(c.a - v);
    const uint8_t r8 = static_cast<uint8_t>(r);
    set_flags(c, static_cast<uint8_t>((szp[r8] & (Z80_SF | Z80_ZF)) | (v & XY) |
                                      sub_hvc[((c.a ^ v ^ r) >> 4) & 0x1F]));
}

Z80_INLINE void and8(z80_cpu& c, uint8_t v) { c.a &= v; set_flags(c, szp[c.a] | Z80_HF); }
Z80_INLINE void xor8(z80_cpu& c, uint8_t v) { c.a ^= v; set_flags(c, szp[c.a]); }
Z80_INLINE void or8(z80_cpu& c, uint8_t v) { c.a |= v; set_flags(c, szp[c.a]); }

// ALU operation y of the 8-bit ALU group: ADD ADC SUB SBC AND XOR OR CP.
Z80_INLINE void alu8(z80_cpu& c, int y, uint8_t v) {
    switch (y) {
    case 0: add8(c, v, 0); break;
    case 1: add8(c, v, c.f & Z80_CF); break;
    case 2: sub8(c, v, 0); break;
    case 3: sub8(c, v, c.f & Z80_CF); break;
    case 4: and8(c, v); break;
    case 5: xor8(c, v); break;
    case 6: or8(c, v); break;
    default: cp8(c, v); break;
    }
}

// Flags of INC and DEC (all but C) by their result: S, Y, X and Z from it,
// H on a carry out of / borrow into bit 4, P/V on overflow.
constexpr std::array<uint8_t, 256> make_incdec_flags(bool dec) {
    std::array<uint8_t, 256> t{};
    for (int r = 0; r < 256; ++r) {
        const int half = dec ? (r & 0x0F) == 0x0F : (r & 0x0F) == 0;
        const int overflow = dec ? r == 0x7F : r == 0x80;
        t[r] = static_cast<uint8_t>((szp[r] & ~Z80_PF) | (half ? Z80_HF : 0) | (overflow ? Z80_PF : 0) |
                                    (dec ? Z80_NF : 0));
    }
    return t;
}
inline constexpr std::array<uint8_t, 256> inc_flags = make_incdec_flags(false);
inline constexpr std::array<uint8_t, 256> dec_flags = make_incdec_flags(true);

Z80_INLINE uint8_t inc8(z80_cpu& c, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v + 1);
    set_flags(c, static_cast<uint8_t>((c.f & Z80_CF) | inc_flags[r]));
    return r;
}

Z80_INLINE uint8_t dec8(z80_cpu& c, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v - 1);
    set_flags(c, static_cast<uint8_t>((c.f & Z80_CF) | dec_flags[r]));
    return r;
}

// --- 16-bit arithmetic -------------------------------------------------------

Z80_INLINE uint16_t add16(z80_cpu& c, uint16_t a, uint16_t v) {
    const unsigned r = a + v;
    c.wz = static_cast<uint16_t>(a + 1);
    set_flags(c, static_cast<uint8_t>((c.f & SZP) | ((r >> 8) & XY) | (((a ^ v ^ r) >> 8) & Z80_HF) | (r >> 16)));
    return static_cast<uint16_t>(r);
}

Z80_INLINE void adc16(z80_cpu& c, uint16_t v) {
    const uint16_t a = hl(c);
    const unsigned r = a + v + (c.f & Z80_CF);
    const uint16_t r16 = static_cast<uint16_t>(r);
    c.wz = static_cast<uint16_t>(a + 1);
    set_flags(c, static_cast<uint8_t>(((r16 >> 8) & (Z80_SF | XY)) | (r16 == 0 ? Z80_ZF : 0) |
                                      (((a ^ v ^ r) >> 8) & Z80_HF) |
                                      (((a ^ ~v) & (a ^ r) & 0x8000) >> 13) | (r >> 16)));
    set_hl(c, r16);
}

Z80_INLINE void sbc16(z80_cpu& c, uint16_t v) {
    const uint16_t a = hl(c);
    const unsigned r = static_cast<unsigned>(a - v - (c.f & Z80_CF));
    const uint16_t r16 = static_cast<uint16_t>(r);
    c.wz = static_cast<uint16_t>(a + 1);
    set_flags(c, static_cast<uint8_t>(((r16 >> 8) & (Z80_SF | XY)) | (r16 == 0 ? Z80_ZF : 0) |
                                      (((a ^ v ^ r) >> 8) & Z80_HF) | (((a ^ v) & (a ^ r) & 0x8000) >> 13) |
                                      Z80_NF | ((r >> 16) & Z80_CF)));
    set_hl(c, r16);
}

// --- Rotates and shifts (CB group), result with full flags ----------------------

Z80_INLINE uint8_t rot8(z80_cpu& c, int y, uint8_t v) {
    uint8_t r;
    uint8_t cy;
    switch (y) {
    case 0: cy = v >> 7; r = static_cast<uint8_t>(v << 1 | cy); break;                    // RLC
    case 1: cy = v & 1; r = static_cast<uint8_t>(v >> 1 | cy << 7); break;                // RRC
    case 2: cy = v >> 7; r = static_cast<uint8_t>(v << 1 | (c.f & Z80_CF)); break;        // RL
    case 3: cy = v & 1; r = static_cast<uint8_t>(v >> 1 | (c.f & Z80_CF) << 7); break;    // RR
    case 4: cy = v >> 7; r = static_cast<uint8_t>(v << 1); break;                         // SLA
    case 5: cy = v & 1; r = static_cast<uint8_t>((v >> 1) | (v & 0x80)); break;          // SRA
    case 6: cy = v >> 7; r = static_cast<uint8_t>(v << 1 | 1); break;                     // SLL
    default: cy = v & 1; r = static_cast<uint8_t>(v >> 1); break;                         // SRL
    }
    set_flags(c, szp[r] | cy);
    return r;
}

// BIT n: X and Y come from `xy_source` (the register, or the high byte of the address).
Z80_INLINE void bit8(z80_cpu& c, int n, uint8_t v, uint8_t xy_source) {
    const uint8_t set = v & (1u << n);
    set_flags(c, static_cast<uint8_t>((c.f & Z80_CF) | Z80_HF | (xy_source & XY) | (set ? 0 : (Z80_ZF | Z80_PF)) |
                                      (set & Z80_SF)));
}

// --- Accumulator operations ------------------------------------------------------

Z80_INLINE void daa(z80_cpu& c) {
    uint8_t a = c.a;
    uint8_t corr = 0;
    uint8_t carry = c.f & Z80_CF;
    if ((c.f & Z80_HF) || (a & 0x0F) > 9) corr = 0x06;
    if (carry || a > 0x99) {
        corr |= 0x60;
        carry = Z80_CF;
    }
    uint8_t half;
    if (c.f & Z80_NF) {
        half = ((c.f & Z80_HF) && (a & 0x0F) < 6) ? Z80_HF : 0;
        a = static_cast<uint8_t>(a - corr);
    } else {
        half = ((a & 0x0F) > 9) ? Z80_HF : 0;
        a = static_cast<uint8_t>(a + corr);
    }
    c.a = a;
    set_flags(c, static_cast<uint8_t>(szp[a] | half | (c.f & Z80_NF) | carry));
}

// RLCA, RRCA, RLA, RRA (y = 0-3): S, Z and P/V are kept.
Z80_INLINE void rot_a(z80_cpu& c, int y) {
    uint8_t a = c.a;
    uint8_t cy;
    switch (y) {
    case 0: cy = a >> 7; a = static_cast<uint8_t>(a << 1 | cy); break;
    case 1: cy = a & 1; a = static_cast<uint8_t>(a >> 1 | cy << 7); break;
    case 2: cy = a >> 7; a = static_cast<uint8_t>(a << 1 | (c.f & Z80_CF)); break;
    default: cy = a & 1; a = static_cast<uint8_t>(a >> 1 | (c.f & Z80_CF) << 7); break;
    }
    c.a = a;
    set_flags(c, static_cast<uint8_t>((c.f & SZP) | (a & XY) | cy));
}

}  // namespace z80_internal

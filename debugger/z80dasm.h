// Z80 disassembler: one instruction's bytes to a line of text, its length and
// the facts the debugger needs (where it jumps; whether it calls, returns,
// repeats or halts).
//
// Covers the whole instruction set, the undocumented forms included: the IX
// and IY halves, SLL, the indexed bit operations that also copy the result to
// a register, IN (C) and OUT (C),0. Sequences the processor does not define
// are shown as "NOP*"; a DD or FD prefix followed by another prefix is shown
// alone as "NOP* (prefix)", one byte long.
//
// It reads only the four bytes it is given and keeps no state; the caller
// reads memory without side effects and passes the instruction's address,
// which relative jumps are measured from.
#pragma once

#include <cstdint>

// Flag bits of z80_dasm::flags.
enum : uint8_t {
    Z80_DASM_JUMP = 0x01,         // JP, JR, DJNZ, JP (HL)/(IX)/(IY)
    Z80_DASM_CALL = 0x02,         // CALL, CALL cc, RST
    Z80_DASM_RETURN = 0x04,       // RET, RET cc, RETI, RETN
    Z80_DASM_CONDITIONAL = 0x08,  // JR cc, DJNZ, JP cc, CALL cc, RET cc
    Z80_DASM_RELATIVE = 0x10,     // JR, JR cc, DJNZ
    Z80_DASM_REPEAT = 0x20,       // LDIR, CPIR, INIR, OTIR, LDDR, CPDR, INDR, OTDR
    Z80_DASM_HALT = 0x40,         // HALT
};

struct z80_dasm {
    uint16_t address;  // as passed by the caller
    uint8_t length;    // bytes used, 1 to 4
    uint8_t bytes[4];  // the bytes decoded, prefixes included; 0 beyond length
    char text[32];     // e.g. "LD A,(IX-5)"
    uint16_t target;   // destination of a jump, call or restart; 0 otherwise
    uint8_t flags;     // Z80_DASM_* bits
};

// Decodes the instruction at `address` from `bytes` (four bytes are always
// read) into `out` and returns its length.
int z80_disassemble(z80_dasm* out, uint16_t address, const uint8_t bytes[4]);

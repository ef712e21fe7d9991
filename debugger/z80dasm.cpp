// Z80 instruction decoding by the fields of the opcode byte: x = bits 7-6,
// y = bits 5-3, z = bits 2-0, p = y >> 1, q = y & 1. The unprefixed table is
// decoded once, with the DD and FD prefixes substituting IX or IY for HL, the
// indexed operand for (HL) and the index halves for H and L.
#include "debugger/z80dasm.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* k_r[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
constexpr const char* k_rp[4] = {"BC", "DE", "HL", "SP"};
constexpr const char* k_rp2[4] = {"BC", "DE", "HL", "AF"};
constexpr const char* k_cc[8] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
constexpr const char* k_alu[8] = {"ADD A,", "ADC A,", "SUB ", "SBC A,", "AND ", "XOR ", "OR ", "CP "};
constexpr const char* k_rot[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SLL", "SRL"};
constexpr const char* k_im[8] = {"0", "0/1", "1", "2", "0", "0/1", "1", "2"};
constexpr const char* k_bli[16] = {"LDI",  "CPI",  "INI",  "OUTI", "LDD",  "CPD",  "IND",  "OUTD",
                                   "LDIR", "CPIR", "INIR", "OTIR", "LDDR", "CPDR", "INDR", "OTDR"};
constexpr const char* k_acc[8] = {"RLCA", "RRCA", "RLA", "RRA", "DAA", "CPL", "SCF", "CCF"};
constexpr const char* k_ind[4] = {"LD (BC),A", "LD A,(BC)", "LD (DE),A", "LD A,(DE)"};
constexpr const char* k_ed_misc[8] = {"LD I,A", "LD R,A", "LD A,I", "LD A,R", "RRD", "RLD", "NOP*", "NOP*"};

// One decode in progress: the bytes, how many are used so far, and the index
// register standing in for HL (none, IX or IY).
struct decoder {
    const uint8_t* b;
    z80_dasm* out;
    int used;        // bytes consumed so far
    char index;      // 0, 'X' or 'Y'
    char hl16[3];    // "HL", "IX" or "IY"
    char mem[16];    // "(HL)" or "(IX+d)", once the displacement is taken
    bool have_displacement = false;

    uint8_t next() { return b[used++]; }
    uint16_t next_word() {
        uint16_t lo = next();
        return static_cast<uint16_t>(lo | (next() << 8));
    }

    void text(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(out->text, sizeof out->text, fmt, ap);
        va_end(ap);
    }

    // The (HL) operand; under a prefix this takes the displacement byte.
    const char* indirect() {
        if (index && !have_displacement) {
            int d = static_cast<int8_t>(next());
            snprintf(mem, sizeof mem, "(I%c%+d)", index, d);
            have_displacement = true;
        }
        return mem;
    }

    // An 8-bit register operand by code; (HL) takes the displacement, and
    // without an (HL) operand in the instruction H and L become index halves.
    const char* reg8(int code, bool halves) {
        if (code == 6) return indirect();
        if (index && halves && (code == 4 || code == 5))
            return code == 4 ? (index == 'X' ? "IXH" : "IYH") : (index == 'X' ? "IXL" : "IYL");
        return k_r[code];
    }
    const char* rp(int p) { return p == 2 ? hl16 : k_rp[p]; }
    const char* rp2(int p) { return p == 2 ? hl16 : k_rp2[p]; }

    void jump(uint16_t target, uint8_t flags) {
        out->target = target;
        out->flags |= flags;
    }
    void relative(uint8_t flags) {
        int e = static_cast<int8_t>(next());
        // Measured from the end of the instruction (a prefix included).
        jump(static_cast<uint16_t>(out->address + used + e), flags | Z80_DASM_JUMP | Z80_DASM_RELATIVE);
    }

    void main_opcode();
    void cb_opcode();
    void ed_opcode();
    void indexed_cb();
};

void decoder::main_opcode() {
    uint8_t op = next();
    int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    switch (x) {
    case 0:
        switch (z) {
        case 0:
            if (y == 0) text("NOP");
            else if (y == 1) text("EX AF,AF'");
            else if (y == 2) { relative(Z80_DASM_CONDITIONAL); text("DJNZ $%04X", out->target); }
            else if (y == 3) { relative(0); text("JR $%04X", out->target); }
            else { relative(Z80_DASM_CONDITIONAL); text("JR %s,$%04X", k_cc[y - 4], out->target); }
            break;
        case 1:
            if (q == 0) { uint16_t nn = next_word(); text("LD %s,$%04X", rp(p), nn); }
            else text("ADD %s,%s", hl16, rp(p));
            break;
        case 2:
            if (y < 4) text("%s", k_ind[y]);
            else { uint16_t nn = next_word();
                if (y == 4) text("LD ($%04X),%s", nn, hl16);
                else if (y == 5) text("LD %s,($%04X)", hl16, nn);
                else if (y == 6) text("LD ($%04X),A", nn);
                else text("LD A,($%04X)", nn); }
            break;
        case 3: text("%s %s", q ? "DEC" : "INC", rp(p)); break;
        case 4: text("INC %s", reg8(y, true)); break;
        case 5: text("DEC %s", reg8(y, true)); break;
        case 6: { const char* r = reg8(y, true); text("LD %s,$%02X", r, next()); break; }
        default: text("%s", k_acc[y]); break;
        }
        break;
    case 1:
        if (op == 0x76) { text("HALT"); out->flags |= Z80_DASM_HALT; break; }
        {   // With one (HL) operand the other register keeps its plain name.
            bool halves = y != 6 && z != 6;
            const char* dst = reg8(y, halves);
            text("LD %s,%s", dst, reg8(z, halves));
        }
        break;
    case 2: text("%s%s", k_alu[y], reg8(z, true)); break;
    default:
        switch (z) {
        case 0: text("RET %s", k_cc[y]); out->flags |= Z80_DASM_RETURN | Z80_DASM_CONDITIONAL; break;
        case 1:
            if (q == 0) text("POP %s", rp2(p));
            else if (p == 0) { text("RET"); out->flags |= Z80_DASM_RETURN; }
            else if (p == 1) text("EXX");
            else if (p == 2) { text("JP (%s)", hl16); out->flags |= Z80_DASM_JUMP; }
            else text("LD SP,%s", hl16);
            break;
        case 2: jump(next_word(), Z80_DASM_JUMP | Z80_DASM_CONDITIONAL); text("JP %s,$%04X", k_cc[y], out->target); break;
        case 3:
            switch (y) {
            case 0: jump(next_word(), Z80_DASM_JUMP); text("JP $%04X", out->target); break;
            case 2: text("OUT ($%02X),A", next()); break;
            case 3: text("IN A,($%02X)", next()); break;
            case 4: text("EX (SP),%s", hl16); break;
            case 5: text("EX DE,HL"); break;
            case 6: text("DI"); break;
            case 7: text("EI"); break;
            default: break;  // CB is dispatched before we get here
            }
            break;
        case 4: jump(next_word(), Z80_DASM_CALL | Z80_DASM_CONDITIONAL); text("CALL %s,$%04X", k_cc[y], out->target); break;
        case 5:
            if (q == 0) text("PUSH %s", rp2(p));
            else { jump(next_word(), Z80_DASM_CALL); text("CALL $%04X", out->target); }  // p 0; prefixes dispatched before
            break;
        case 6: text("%s$%02X", k_alu[y], next()); break;
        default: jump(static_cast<uint16_t>(y * 8), Z80_DASM_CALL); text("RST $%02X", y * 8); break;
        }
        break;
    }
}

void decoder::cb_opcode() {
    uint8_t op = next();
    int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    if (x == 0) text("%s %s", k_rot[y], k_r[z]);
    else text("%s %d,%s", x == 1 ? "BIT" : x == 2 ? "RES" : "SET", y, k_r[z]);
}

void decoder::ed_opcode() {
    uint8_t op = next();
    int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    if (x == 1) {
        switch (z) {
        case 0: if (y == 6) text("IN (C)"); else text("IN %s,(C)", k_r[y]); break;
        case 1: if (y == 6) text("OUT (C),0"); else text("OUT (C),%s", k_r[y]); break;
        case 2: text("%s HL,%s", q ? "ADC" : "SBC", k_rp[p]); break;
        case 3: { uint16_t nn = next_word();
            if (q == 0) text("LD ($%04X),%s", nn, k_rp[p]); else text("LD %s,($%04X)", k_rp[p], nn); break; }
        case 4: text("NEG"); break;
        case 5: text(y == 1 ? "RETI" : "RETN"); out->flags |= Z80_DASM_RETURN; break;
        case 6: text("IM %s", k_im[y]); break;
        default: text("%s", k_ed_misc[y]); break;
        }
    } else if (x == 2 && z <= 3 && y >= 4) {
        text("%s", k_bli[(y - 4) * 4 + z]);
        if (y >= 6) out->flags |= Z80_DASM_REPEAT;
    } else {
        text("NOP*");
    }
}

// DD CB d op / FD CB d op: the displacement comes before the operation.
void decoder::indexed_cb() {
    const char* m = indirect();
    uint8_t op = next();
    int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    if (x == 0) {
        if (z == 6) text("%s %s", k_rot[y], m);
        else text("%s %s,%s", k_rot[y], m, k_r[z]);
    } else if (x == 1) {
        text("BIT %d,%s", y, m);
    } else {
        const char* name = x == 2 ? "RES" : "SET";
        if (z == 6) text("%s %d,%s", name, y, m);
        else text("%s %d,%s,%s", name, y, m, k_r[z]);
    }
}

}  // namespace

int z80_disassemble(z80_dasm* out, uint16_t address, const uint8_t bytes[4]) {
    std::memset(out, 0, sizeof *out);
    out->address = address;
    decoder d{bytes, out, 0, 0, "HL", "(HL)"};

    uint8_t first = bytes[0];
    if (first == 0xDD || first == 0xFD) {
        uint8_t second = bytes[1];
        if (second == 0xDD || second == 0xFD || second == 0xED) {
            d.used = 1;
            d.text("NOP* (prefix)");
        } else {
            d.used = 1;
            d.index = first == 0xDD ? 'X' : 'Y';
            std::strcpy(d.hl16, first == 0xDD ? "IX" : "IY");
            if (second == 0xCB) {
                d.used = 2;
                d.indexed_cb();
            } else if (second == 0xEB) {
                d.used = 2;
                d.text("EX DE,HL");  // not affected by the prefix
            } else {
                d.main_opcode();
            }
        }
    } else if (first == 0xCB) {
        d.used = 1;
        d.cb_opcode();
    } else if (first == 0xED) {
        d.used = 1;
        d.ed_opcode();
    } else {
        d.main_opcode();
    }

    out->length = static_cast<uint8_t>(d.used);
    std::memcpy(out->bytes, bytes, d.used);
    return d.used;
}

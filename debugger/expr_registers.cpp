// The register name table shared by expression names and register writes.
#include <cstring>

#include "core/debug.h"
#include "debugger/expr.h"

namespace {

// R8 is one byte field, PAIR two adjacent byte fields high then low, R16 a word field or one half
// of it, FLAG a bit of f, and BOOL a byte that is written as 0 or 1.
enum kind : uint8_t { R8, R16, PAIR, FLAG, BOOL };

struct reg_entry {
    const char* name;
    kind k;
    uint8_t arg;  // a field index for the accessors below, or the flag bit
};

// Byte fields of adamcore_regs by position, for the 8-bit and pair entries.
enum byte_field : uint8_t { A, F, B, C, D, E, H, L, A_, F_, B_, C_, D_, E_, H_, L_, I, RR, IM, IFF1, IFF2 };
// IXH to IYL name the halves of ix and iy: word_ref maps them to the whole word, and the getter
// and setter pick out the byte.
enum word_field : uint8_t { IX, IY, SP, PC, IXH, IXL, IYH, IYL };

// The position in this table is the index used by every function below; each PAIR entry names its
// high byte, and next_byte relies on the low byte coming next in byte_field.
constexpr reg_entry k_registers[EXPR_REGISTER_COUNT] = {
    {"a", R8, A},       {"f", R8, F},       {"b", R8, B},       {"c", R8, C},
    {"d", R8, D},       {"e", R8, E},       {"h", R8, H},       {"l", R8, L},
    {"af", PAIR, A},    {"bc", PAIR, B},    {"de", PAIR, D},    {"hl", PAIR, H},
    {"ix", R16, IX},    {"iy", R16, IY},    {"sp", R16, SP},    {"pc", R16, PC},
    {"af'", PAIR, A_},  {"bc'", PAIR, B_},  {"de'", PAIR, D_},  {"hl'", PAIR, H_},
    {"ixh", R16, IXH},  {"ixl", R16, IXL},  {"iyh", R16, IYH},  {"iyl", R16, IYL},
    {"i", R8, I},       {"r", R8, RR},      {"im", R8, IM},     {"iff1", BOOL, IFF1},
    {"iff2", BOOL, IFF2},
    {"sf", FLAG, 0x80}, {"zf", FLAG, 0x40}, {"yf", FLAG, 0x20}, {"hf", FLAG, 0x10},
    {"xf", FLAG, 0x08}, {"pf", FLAG, 0x04}, {"nf", FLAG, 0x02}, {"cf", FLAG, 0x01},
};

uint8_t* byte_ref(adamcore_regs* r, uint8_t field) {
    switch (field) {
    case A: return &r->a;    case F: return &r->f;    case B: return &r->b;    case C: return &r->c;
    case D: return &r->d;    case E: return &r->e;    case H: return &r->h;    case L: return &r->l;
    case A_: return &r->a_;  case F_: return &r->f_;  case B_: return &r->b_;  case C_: return &r->c_;
    case D_: return &r->d_;  case E_: return &r->e_;  case H_: return &r->h_;  case L_: return &r->l_;
    case I: return &r->i;    case RR: return &r->r;   case IM: return &r->im;
    case IFF1: return &r->iff1;
    // IFF2 and any value not listed both land here.
    default: return &r->iff2;
    }
}

// The low byte of each pair follows its high byte in the table above.
uint8_t next_byte(uint8_t field) { return static_cast<uint8_t>(field + 1); }

uint16_t* word_ref(adamcore_regs* r, uint8_t field) {
    switch (field) {
    case IX: case IXH: case IXL: return &r->ix;
    case IY: case IYH: case IYL: return &r->iy;
    case SP: return &r->sp;
    // PC and any value not listed both land here.
    default: return &r->pc;
    }
}

// With ix = 0x1234, ixh reads 0x12 and ixl 0x34.
int32_t word_get(uint16_t w, uint8_t field) {
    if (field == IXH || field == IYH) return w >> 8;
    if (field == IXL || field == IYL) return w & 0xFF;
    return w;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Compares case-blind against the lower-case table names and needs both strings to end together,
// so "AF'" finds af' while "a" does not match "af".
int expr_register_find(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < EXPR_REGISTER_COUNT; ++i) {
        const char* n = k_registers[i].name;
        const char* s = name;
        while (*n && lower(*s) == *n) ++n, ++s;
        if (!*n && !*s) return i;
    }
    return -1;
}

const char* expr_register_name(int index) {
    return index >= 0 && index < EXPR_REGISTER_COUNT ? k_registers[index].name : nullptr;
}

int32_t expr_register_get(const adamcore_regs* regs, int index) {
    if (!regs || index < 0 || index >= EXPR_REGISTER_COUNT) return 0;
    const reg_entry& e = k_registers[index];
    // The reader only reads through r.
    auto* r = const_cast<adamcore_regs*>(regs);  // the accessors are shared with the writer
    switch (e.k) {
    // BOOL entries return the stored byte exactly as it is.
    case R8: case BOOL: return *byte_ref(r, e.arg);
    // With a = 0x12 and f = 0x34, af reads 0x1234.
    case PAIR: return (*byte_ref(r, e.arg) << 8) | *byte_ref(r, next_byte(e.arg));
    case R16: return word_get(*word_ref(r, e.arg), e.arg);
    // With f = 0x41, zf and cf read 1 and sf reads 0.
    case FLAG: return (regs->f & e.arg) ? 1 : 0;
    }
    return 0;
}

void expr_register_set(adamcore_regs* regs, int index, int32_t value) {
    if (!regs || index < 0 || index >= EXPR_REGISTER_COUNT) return;
    const reg_entry& e = k_registers[index];
    switch (e.k) {
    // Only the low 8 bits are kept, so 0x1FF stores 0xFF; im is stored the same way.
    case R8: *byte_ref(regs, e.arg) = static_cast<uint8_t>(value); break;
    case BOOL: *byte_ref(regs, e.arg) = value != 0; break;
    case PAIR:
        *byte_ref(regs, e.arg) = static_cast<uint8_t>(value >> 8);
        *byte_ref(regs, next_byte(e.arg)) = static_cast<uint8_t>(value);
        break;
    case R16: {
        uint16_t* w = word_ref(regs, e.arg);
        // A half keeps the other byte: with ix = 0x1234, setting ixh to 0xAB gives 0xAB34.
        if (e.arg == IXH || e.arg == IYH)
            *w = static_cast<uint16_t>((*w & 0x00FF) | ((value & 0xFF) << 8));
        else if (e.arg == IXL || e.arg == IYL)
            *w = static_cast<uint16_t>((*w & 0xFF00) | (value & 0xFF));
        else
            *w = static_cast<uint16_t>(value);
        break;
    }
    case FLAG:
        // Any non-zero value sets the flag's bit and zero clears it; the other bits of f are left
        // as they were.
        regs->f = static_cast<uint8_t>(value ? (regs->f | e.arg) : (regs->f & ~e.arg));
        break;
    }
}

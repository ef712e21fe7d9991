// The debugger's expression language: signed 32-bit integers with C's infix
// operators and precedence, memory operands [byte] and {word}, numbers in
// decimal, $hex, 0xhex, hexh and %binary, and names.
//
// The evaluator knows nothing of the machine: names and memory are resolved
// through two callbacks (either may be null; memory then reads 0 and every
// name that is not a hex-with-h number is unknown). Errors come back as a
// text in the caller's buffer, always the first one met.
//
// The register name table (a ... cf) is shared by the debugger's name
// resolver and its register writes.
#pragma once

#include <cstddef>
#include <cstdint>

struct adamcore_regs;

// Resolves `name`; returns non-zero and stores the value when it knows it.
using expr_name_fn = int (*)(void* context, const char* name, int32_t* value);
// Reads the byte at `address` (returned in the low 8 bits).
using expr_read_fn = int (*)(void* context, uint16_t address);

struct expr_callbacks {
    expr_name_fn name = nullptr;
    expr_read_fn read = nullptr;
    void* context = nullptr;
};

// Evaluates the whole of `text` (null counts as empty). On success stores the
// value and returns 0; on failure returns -1 with the message in `error`
// (which may be null) and leaves `value` alone. `callbacks` may be null.
int expr_eval(const char* text, const expr_callbacks* callbacks, int32_t* value, char* error,
              size_t error_size);

// The register name table, in order: a f b c d e h l, af bc de hl,
// ix iy sp pc, af' bc' de' hl', ixh ixl iyh iyl, i r im iff1 iff2,
// sf zf yf hf xf pf nf cf (the flag bits of F, reading 0 or 1).
constexpr int EXPR_REGISTER_COUNT = 37;

// Index of `name` in the table (ASCII case ignored), or -1.
int expr_register_find(const char* name);
// Lower-case name of entry `index`, or null.
const char* expr_register_name(int index);
// Value of entry `index` in `regs`.
int32_t expr_register_get(const adamcore_regs* regs, int index);
// Writes `value` into entry `index` of `regs`: 8-bit registers take the low
// 8 bits, 16-bit ones the low 16, iff1/iff2 and the flags any non-zero as 1,
// im its value as given (the caller checks it is 0-2).
void expr_register_set(adamcore_regs* regs, int index, int32_t value);

// Numbers and addresses typed into the debugger window's fields (register
// edits, Jump to, Break at, Go to, Poke, breakpoint ranges).
//
// A number: leading spaces and tabs skipped; "$" or "0x" starts hexadecimal,
// "#" decimal, anything else is hexadecimal and may end in "h" or "H";
// trailing spaces, tabs and line ends are allowed, nothing else.
//
// An address is tried as a label first (not for text starting with "#", "$"
// or "0x"), then as a number below $10000, then as an expression whose value
// is below $10000.
#pragma once

#include <cstdint>

struct adamdebug;

// 1 with the value, else 0.
int adamdebug_parse_number(const char* text, int64_t* value);
// 1 with the address, else 0.
int adamdebug_resolve_address(adamdebug* d, const char* text, uint16_t* address);

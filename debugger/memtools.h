// Small services for working with memory, shared by the command prompt and
// the debugger window: the watch list (expressions or address ranges whose
// current bytes are shown), address ranges, search patterns, the one-line
// description of a breakpoint and the region an address falls in.
#pragma once

#include <cstddef>
#include <cstdint>

struct adamdebug;
struct adamdebug_bp;
struct adamdebug_region;

constexpr int ADAMWATCH_MAX = 64;
constexpr int ADAMWATCH_TEXT_MAX = 95;
constexpr int ADAMSEARCH_MAX = 32;

// The watch list: one per process, with its own lock.
int adamwatch_add(const char* text);  // index, or -1 when empty or full
void adamwatch_remove(int index);
void adamwatch_clear();
int adamwatch_count();
unsigned adamwatch_generation();
// A copy of the entry's text into `buf`; 0 when the index is not valid.
int adamwatch_text(int index, char* buf, size_t size);
int adamwatch_range(adamdebug* d, int index, uint16_t* low, uint16_t* high);
int adamwatch_format(adamdebug* d, int index, char* buf, size_t size);

// An address ("C000", "label", "hl+2") or a range ("C000-C0FF",
// "start..end"); 1 with the ends ordered low <= high, else 0.
int adamsym_parse_range(adamdebug* d, const char* text, uint16_t* low, uint16_t* high);
// One address as the range reader takes it; 1 and the 16-bit value, else 0.
int adamsym_parse_address(adamdebug* d, const char* text, uint16_t* address);

// A search pattern: the characters of a text, or hexadecimal bytes
// ("3E 00", "3E00", "$3E,$00", "3e,0"). At most 32 bytes; 1 when at least
// one byte was read and nothing was invalid.
int adamsearch_parse(int text_flag, const char* text, uint8_t* bytes, int* length, uint8_t* mask,
                     int* text_out);

int adambp_describe(adamdebug* d, const adamdebug_bp* bp, char* buf, size_t size);
int adammem_region_name(const adamdebug_region* regions, int count, uint16_t address, char* buf, size_t size);

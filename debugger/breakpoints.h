// The debugger's breakpoint table: execute breakpoints on address ranges,
// data breakpoints on memory reads and writes and on port input and output,
// each with an optional condition, an enable switch and a hit count. The
// frame driver and the hooks test three flat maps derived from the table.
#pragma once

#include <cstddef>
#include <cstdint>

struct adamdebug;

// Kind bits; several may be combined (6 is read or write).
enum : int {
    ADAMDEBUG_BP_EXEC = 1,
    ADAMDEBUG_BP_READ = 2,
    ADAMDEBUG_BP_WRITE = 4,
    ADAMDEBUG_BP_IN = 8,
    ADAMDEBUG_BP_OUT = 16,
};

constexpr int ADAMDEBUG_BP_MAX = 128;
constexpr int ADAMDEBUG_BP_COND_SIZE = 128;

struct adamdebug_bp {
    int id;
    int kind;
    uint16_t start;
    uint16_t end;
    int enabled;
    uint32_t hits;
    char condition[ADAMDEBUG_BP_COND_SIZE];
};

// Adds a breakpoint from min(a, b) to max(a, b); returns its id, or -1 with
// the reason in `err`.
int adamdebug_breakpoint_add(adamdebug* d, int kind, uint16_t a, uint16_t b, const char* condition, char* err,
                             size_t size);
void adamdebug_breakpoint_remove(adamdebug* d, int id);
void adamdebug_breakpoint_enable(adamdebug* d, int id, int flag);
int adamdebug_breakpoint_list(adamdebug* d, adamdebug_bp* out, int capacity);
void adamdebug_breakpoint_clear(adamdebug* d);
void adamdebug_breakpoint_clear_hits(adamdebug* d);
// 1 when a breakpoint with the execute bit covers the address, enabled or not.
int adamdebug_breakpoint_check(adamdebug* d, uint16_t address);
// Removes the plain execute breakpoint at the address (0) or adds one (1).
int adamdebug_breakpoint_toggle(adamdebug* d, uint16_t address);

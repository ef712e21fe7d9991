// The instruction ring: while the debugger is attached and the trace or the
// history switch is on, every instruction the machine executes is recorded
// with the registers as they were before it ran, in one ring of the last
// 65 536 instructions. The trace reads it newest first with a short register
// line, the history oldest first with a full one. A CPU sitting in HALT adds
// to the repeat count of one entry instead of filling the ring.
#pragma once

#include <cstddef>
#include <cstdint>

struct adamdebug;

constexpr int ADAMDEBUG_RING_SIZE = 65536;

struct adamdebug_trace_entry {
    uint16_t pc, sp, af, bc, de, hl;
    uint8_t length;    // of the recorded instruction
    uint8_t bytes[4];  // the four bytes at PC
    uint64_t cycles;
    int16_t line;      // beam line
    uint16_t ix, iy, af_, bc_, de_, hl_;
    uint8_t i, r, im;
    uint8_t iff;       // bit 0 IFF1, bit 1 IFF2
    uint8_t halted;
    uint32_t repeat;   // further times the same halted instruction was met
};

// Filters of the match calls.
enum : int {
    ADAMDEBUG_MATCH_ALL = 0,
    ADAMDEBUG_MATCH_FLOW = 1,   // jumps, calls and returns
    ADAMDEBUG_MATCH_RANGE = 2,  // PC within a..b
};

void adamdebug_trace_enable(adamdebug* d, int flag);
void adamdebug_history_enable(adamdebug* d, int flag);
int adamdebug_trace_enabled(adamdebug* d);
int adamdebug_history_enabled(adamdebug* d);
// The newest min(capacity, total, 65536) entries: newest first / oldest first.
int adamdebug_trace_read(adamdebug* d, adamdebug_trace_entry* out, int capacity);
int adamdebug_history_copy(adamdebug* d, adamdebug_trace_entry* out, int capacity);
uint64_t adamdebug_trace_total(adamdebug* d);
uint64_t adamdebug_history_count(adamdebug* d);
void adamdebug_trace_clear(adamdebug* d);
void adamdebug_history_clear(adamdebug* d);

int adamdebug_trace_format(const adamdebug_trace_entry* e, char* buf, size_t size);
int adamdebug_history_format(const adamdebug_trace_entry* e, char* buf, size_t size);
int adamdebug_trace_match(const adamdebug_trace_entry* e, int filter, int a, int b);
int adamdebug_history_match(const adamdebug_trace_entry* e, int filter, int a, int b);

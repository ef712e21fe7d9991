// Video memory through the debugger: reads and writes that leave the video
// processor's address counter and latch alone, and the state image the views
// work on. Each takes the debugger's main lock and touches the machine only
// while it is stopped under the debugger (the emulation thread parked); a
// running machine reads as zeros and takes no writes (result 0).
#pragma once

#include <cstdint>

struct adamdebug;
struct adamvdp_snapshot;

// Bytes at (address + i) mod 16384; without a stopped machine zeros and 0.
int adamdebug_vdp_read(adamdebug* d, uint16_t address, uint8_t* buf, int len);
// Stores bytes at (address + i) mod 16384; the count, or 0 without a stopped machine.
int adamdebug_vdp_write(adamdebug* d, uint16_t address, const uint8_t* src, int len);
// Video RAM, registers, status, address counter and palette (zeros without a stopped machine).
void adamdebug_vdp_snapshot(adamdebug* d, adamvdp_snapshot* out);

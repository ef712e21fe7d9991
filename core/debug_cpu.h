// The debug run's instruction loop (debug_cpu.cpp). Not for use outside core/.
#pragma once

struct adamcore;

constexpr int DEBUG_LINE_END = -1;

// Runs instructions until the current line's deadline (DEBUG_LINE_END) or an
// execute breakpoint, the execute hook or the step count stops it (the
// adamcore_debug_run results). `steps` counts down; 0 means no limit.
int debug_run_line(adamcore* m, int& steps, bool use_bps, bool use_hook);

// True while the processor's bus callbacks are the bus hook's wrappers (debug.cpp).
bool debug_bus_wrappers_installed(const adamcore* m);

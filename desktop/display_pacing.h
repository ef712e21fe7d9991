// Timing for the render loops: the monotonic clock the session reads, sleeps
// to a deadline, the render thread's priority, and a pacer that keeps a loop
// at the screen's refresh rate when nothing else holds it back.
#pragma once

#include <cstdint>

// steady_clock (CLOCK_MONOTONIC) in nanoseconds: the clock of the session's
// vertical-blank reports.
int64_t display_now_ns();
void display_sleep_until_ns(int64_t deadline_ns);
void display_sleep_ms(int ms);

// Raises the calling thread above the normal threads where the system
// permits it (a lower nice value); a refusal is ignored.
void display_raise_priority();

// Keeps presents at most one per refresh period. A swap that waits for the
// vertical blank already spaces them a period apart and is left alone; a swap
// that returns at once (no vsync, as on a virtual X server) would let the
// loop spin, so the rest of the period is slept away.
class display_pacer {
public:
    void reset() { last_ns_ = 0; }
    // Called right after a present.
    void after_present(int64_t period_ns);
    // For a loop with no swap at all: sleeps until the next refresh slot.
    void wait_next(int64_t period_ns);

private:
    int64_t last_ns_ = 0;  // the end of the previous pass
};

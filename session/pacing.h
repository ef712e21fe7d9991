// Real-time pacing of the emulation thread.
//
// A frame of 59 736 cycles at 3 579 545 Hz lasts 16 688 microseconds. The
// thread either follows the display's vertical blanks (when the display
// reports them recently and at a rate near 60 Hz) or runs free against its own
// deadline; a late frame is never made up, the schedule restarts from now.
#pragma once

#include <cstdint>

constexpr int64_t PACE_FRAME_US = 16688;
constexpr int64_t PACE_REPORT_MAX_AGE_US = 99999;
constexpr uint32_t PACE_LOCK_MIN_INTERVAL_US = 15000;
constexpr uint32_t PACE_LOCK_MAX_INTERVAL_US = 18500;
constexpr int PACE_LOCKED_WAIT_MS = 40;

// The length of a frame at `speed_percent` of real time (50-400; anything
// else counts as 100).
int64_t pace_frame_us(int speed_percent);

// True when the thread should wait for the display's next vertical blank:
// a report exists (last_vsync_ns != 0), is at most 99 999 us old, and the
// reported interval lies within 15 000-18 500 us.
bool pace_locked_to_display(int64_t now_us, int64_t last_vsync_ns, uint32_t interval_us);

// Monotonic clock in microseconds and nanoseconds (the clock the display
// stamps its vertical blanks with).
int64_t pace_now_us();
int64_t pace_now_ns();

// Sleeps until the monotonic clock reaches `deadline_us`.
void pace_sleep_until(int64_t deadline_us);

// The optional pace log (ADAM_PACE_LOG): counts frames per window of about a
// second and prints a line per window when the variable is set.
struct pace_log {
    bool enabled = false;
    int64_t window_start_us = 0;
    int frames = 0;
    int behind = 0;
    int on_vsync = 0;
};

void pace_log_init(pace_log* log);
void pace_log_frame(pace_log* log, int64_t now_us, bool locked, bool behind);

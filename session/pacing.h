// Real-time pacing of the emulation thread.
//
// A frame of 59 736 cycles at 3 579 545 Hz lasts 16 688 microseconds. The
// thread either follows the display's vertical blanks (when the display
// reports them recently and at a rate near 60 Hz) or runs free against its own
// deadline; a late frame is never made up, the schedule restarts from now.
//
// Following the display, a frame does not start at the vertical blank but as
// late as lets its picture be published just before the next one: at the
// expected next blank less the time frames have recently taken (from their
// planned start to their picture's publication, the 90th percentile of the
// last 32) and a margin. The display takes the picture at that blank, and the
// controllers are read by the machine as late as they can be for it. A frame
// that missed its blank is followed by one started at once, as when following
// the display without this delay.
#pragma once

#include <cstdint>

constexpr int64_t PACE_FRAME_US = 16688;
constexpr int64_t PACE_REPORT_MAX_AGE_US = 99999;
constexpr uint32_t PACE_LOCK_MIN_INTERVAL_US = 15000;
constexpr uint32_t PACE_LOCK_MAX_INTERVAL_US = 18500;
constexpr int PACE_LOCKED_WAIT_MS = 40;
constexpr int64_t PACE_LATE_MARGIN_US = 1000;
constexpr int64_t PACE_BLANK_HISTORY = 8;  // intervals back that a report still counts

// The length of a frame at `speed_percent` of real time (50-400; anything
// else counts as 100).
int64_t pace_frame_us(int speed_percent);

// True when the thread should wait for the display's next vertical blank:
// a report exists (last_vsync_ns != 0), is at most 99 999 us old, and the
// reported interval lies within 15 000-18 500 us.
bool pace_locked_to_display(int64_t now_us, int64_t last_vsync_ns, uint32_t interval_us);

// The run times of the recent frames, from each one's planned start to its
// picture's publication.
struct pace_run_times {
    static constexpr int k_count = 32;
    int64_t us[k_count] = {};
    uint32_t added = 0;  // the ring's next slot is added % k_count
};

void pace_run_times_add(pace_run_times* r, int64_t run_us);
// The 90th percentile (nearest rank) of the recorded run times; a whole
// frame (PACE_FRAME_US) while there are none.
int64_t pace_run_times_high(const pace_run_times* r);

// The display's next vertical blank in microseconds as its recent reports
// (`count` times in nanoseconds, 0 for none, in any order) foretell it: each
// report carried forward by whole intervals to the first blank after the
// newest, and the earliest of these. A render thread that was held up reports
// late, never early, so the earliest is nearest the display's own rhythm.
// Reports more than PACE_BLANK_HISTORY intervals older than the newest do not
// count. 0 when there is no report.
int64_t pace_next_blank_us(const int64_t* reports_ns, int count, uint32_t interval_us);

// When to start the next frame while following the display: the display's
// next blank (`next_blank_us`) less the recent run time of a frame less
// PACE_LATE_MARGIN_US, never more than an interval ahead. `now_us` (start at
// once) when the last frame was `late` (published after the blank it was
// meant for), when the speed is not 100 % or when that time has passed (old
// reports, a frame that takes nearly the whole interval).
int64_t pace_late_start_us(int64_t now_us, int64_t next_blank_us, uint32_t interval_us, int64_t run_us,
                           int speed_percent, bool late);

// Monotonic clock in microseconds and nanoseconds (the clock the display
// stamps its vertical blanks with).
int64_t pace_now_us();
int64_t pace_now_ns();

// Sleeps until the monotonic clock reaches `deadline_us`.
void pace_sleep_until(int64_t deadline_us);

// The optional pace log (ADAM_PACE_LOG): counts frames per window of about a
// second and prints a line per window when the variable is set. "Behind"
// counts the frames that ran past their deadline or, following the display,
// missed the vertical blank they were meant for.
struct pace_log {
    bool enabled = false;
    int64_t window_start_us = 0;
    int frames = 0;
    int behind = 0;
    int on_vsync = 0;
};

void pace_log_init(pace_log* log);
void pace_log_frame(pace_log* log, int64_t now_us, bool locked, bool behind);

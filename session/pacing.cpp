/*
 * Decides the emulation thread's frame timing from monotonic-clock readings: whether to follow the
 * display, when its next blank is due, how late a frame may start and how long a frame lasts at a
 * given speed. The run-time ring feeds pace_late_start_us through pace_run_times_high, and
 * pace_next_blank_us supplies its blank time. pace_sleep_until waits out the result, and
 * pace_log_frame counts each frame into windows of about a second.
 */
#include "session/pacing.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

bool pace_locked_to_display(int64_t now_us, int64_t last_vsync_ns, uint32_t interval_us) {
    if (last_vsync_ns == 0) return false;
    // The report is turned into microseconds before its age is compared with now_us.
    if (now_us - last_vsync_ns / 1000 > PACE_REPORT_MAX_AGE_US) return false;
    return interval_us >= PACE_LOCK_MIN_INTERVAL_US && interval_us <= PACE_LOCK_MAX_INTERVAL_US;
}

void pace_run_times_add(pace_run_times* r, int64_t run_us) {
    // A negative run time is stored as 0. Once 32 are added, each new time overwrites the oldest.
    r->us[r->added % pace_run_times::k_count] = std::max<int64_t>(run_us, 0);
    ++r->added;
}

int64_t pace_run_times_high(const pace_run_times* r) {
    const int n = static_cast<int>(std::min<uint32_t>(r->added, pace_run_times::k_count));
    if (n == 0) return PACE_FRAME_US;
    int64_t sorted[pace_run_times::k_count];
    std::copy(r->us, r->us + n, sorted);
    // For example, n = 32 gives rank (288 + 9) / 10 = 29, the 29th smallest; n = 1 gives rank 1.
    const int rank = (n * 9 + 9) / 10;  // nearest rank: ceil(0.9 n)
    // The selection works on a copy, so the ring keeps its order for later additions.
    std::nth_element(sorted, sorted + rank - 1, sorted + n);
    return sorted[rank - 1];
}

int64_t pace_next_blank_us(const int64_t* reports_ns, int count, uint32_t interval_us) {
    const int64_t newest = count > 0 ? *std::max_element(reports_ns, reports_ns + count) / 1000 : 0;
    if (newest == 0 || interval_us == 0) return newest;
    const int64_t interval = interval_us;
    int64_t next = newest + interval;
    for (int i = 0; i < count; ++i) {
        const int64_t t = reports_ns[i] / 1000;
        if (t == 0 || newest - t > PACE_BLANK_HISTORY * interval) continue;
        // For example, with interval 16 667, newest 1 000 000 and a report at 966 000: periods =
        // (34 000 + 8 333) / 16 667 = 2, giving 1 016 001, earlier than 1 016 667 carried from the
        // newest.
        const int64_t periods = (newest - t + interval / 2) / interval;  // whole intervals to the newest
        next = std::min(next, t + (periods + 1) * interval);
    }
    return next;
}

int64_t pace_late_start_us(int64_t now_us, int64_t next_blank_us, uint32_t interval_us, int64_t run_us,
                           int speed_percent, bool late) {
    if (late || speed_percent != 100) return now_us;
    const int64_t start = next_blank_us - run_us - PACE_LATE_MARGIN_US;
    // For example, a blank at 1 016 001 with run 5 000 gives 1 010 001, kept between now_us and
    // now_us plus one interval.
    return std::clamp<int64_t>(start, now_us, now_us + interval_us);
}

int64_t pace_frame_us(int speed_percent) {
    if (speed_percent < 50 || speed_percent > 400) speed_percent = 100;
    // For example, 200 % gives 16 688 * 100 / 200 = 8 344 us.
    return PACE_FRAME_US * 100 / speed_percent;
}

int64_t pace_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t pace_now_us() { return pace_now_ns() / 1000; }

void pace_sleep_until(int64_t deadline_us) {
    if (pace_now_us() >= deadline_us) return;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadline_us / 1000000);
    ts.tv_nsec = static_cast<long>((deadline_us % 1000000) * 1000);
    // The deadline is absolute, so a sleep cut short by a signal is resumed to the same time.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void pace_log_init(pace_log* log) {
    *log = pace_log{};
    log->enabled = std::getenv("ADAM_PACE_LOG") != nullptr;
}

void pace_log_frame(pace_log* log, int64_t now_us, bool locked, bool behind) {
    if (log->frames == 0) log->window_start_us = now_us;
    ++log->frames;
    if (locked) ++log->on_vsync;
    if (behind) ++log->behind;
    const int64_t elapsed = now_us - log->window_start_us;
    // The counters reset whether or not logging is enabled. With frames back at 0, the next call
    // starts a new window at its own now_us.
    if (elapsed > 999999) {
        if (log->enabled)
            std::fprintf(stderr, "adamsession pace: %d fps over %ld ms (%d behind, %d on vsync)\n", log->frames,
                         static_cast<long>(elapsed / 1000), log->behind, log->on_vsync);
        log->frames = 0;
        log->behind = 0;
        log->on_vsync = 0;
    }
}

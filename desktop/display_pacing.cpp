#include "desktop/display_pacing.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

// The render thread's nice value where permitted, well ahead of the default 0.
constexpr int k_raised_nice = -10;

}  // namespace

int64_t display_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void display_sleep_until_ns(int64_t deadline_ns) {
    timespec ts;
    ts.tv_sec = time_t(deadline_ns / 1000000000);
    ts.tv_nsec = long(deadline_ns % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void display_sleep_ms(int ms) { display_sleep_until_ns(display_now_ns() + int64_t(ms) * 1000000); }

void display_raise_priority() {
    // A better nice value for this thread alone (Linux gives every thread its
    // own), as far as the system allows: with the privilege any value, else
    // down to the floor RLIMIT_NICE sets. Real-time scheduling is not used: a
    // driver that yields in a loop while it waits for the vertical blank
    // would then keep ordinary threads off its core.
    int target = k_raised_nice;
    rlimit limit{};
    const id_t tid = static_cast<id_t>(gettid());
    if (setpriority(PRIO_PROCESS, tid, target) == 0) return;
    if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    target = 20 - int(limit.rlim_cur);
    if (target > k_raised_nice && target < 0) (void)setpriority(PRIO_PROCESS, tid, target);
}

void display_pacer::after_present(int64_t period_ns) {
    const int64_t now = display_now_ns();
    // A pass clearly shorter than a period means the swap did not wait.
    if (last_ns_ != 0 && now - last_ns_ < period_ns * 9 / 10) {
        const int64_t deadline = last_ns_ + period_ns;
        display_sleep_until_ns(deadline);
        const int64_t woke = display_now_ns();
        // Keep the schedule from the deadline so that wake-up delays do not
        // add up, unless the sleep overran badly.
        last_ns_ = woke - deadline < period_ns / 2 ? deadline : woke;
        return;
    }
    last_ns_ = now;
}

void display_pacer::wait_next(int64_t period_ns) {
    const int64_t now = display_now_ns();
    int64_t deadline = last_ns_ + period_ns;
    // First pass, or more than a period late: restart the schedule from now.
    if (last_ns_ == 0 || now > deadline + period_ns) deadline = now;
    display_sleep_until_ns(deadline);
    last_ns_ = deadline;
}

/*
 * Holds the one display_state, plus the display counters: a stats block and a ring of the last
 * 1024 present times, both under one mutex. The ADAM_FPS report keeps its counts in each loop's
 * own object, so it needs no lock.
 */
#include "desktop/display_state.h"

#include <stdlib.h>
#include <strings.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "desktop/display.h"

display_state g_display;

bool display_software_requested(const char* adam_renderer) {
    // A null pointer (variable unset) is never a request.
    return adam_renderer && (strcasecmp(adam_renderer, "gdi") == 0 || strcasecmp(adam_renderer, "software") == 0);
}

namespace {

constexpr int k_present_ring = 1024;

std::mutex g_stats_lock;
adam_display_stats g_stats{};
int64_t g_present_ring[k_present_ring];
int g_ring_next = 0;   // where the next present time goes
int g_ring_count = 0;  // how many are kept

int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void display_stats_reset() {
    std::lock_guard<std::mutex> lock(g_stats_lock);
    g_stats = {};
    g_ring_next = g_ring_count = 0;
}

void display_stats_present(int64_t now_ns, bool with_picture) {
    std::lock_guard<std::mutex> lock(g_stats_lock);
    ++g_stats.presents;
    g_stats.last_present_ns = now_ns;
    // Only the first present that carries a picture sets this; presents without one are still
    // counted and kept in the ring.
    if (with_picture && g_stats.first_picture_ns == 0) g_stats.first_picture_ns = now_ns;
    g_present_ring[g_ring_next] = now_ns;
    // Once 1024 times are kept, each new one overwrites the oldest, and the count stays at 1024.
    g_ring_next = (g_ring_next + 1) % k_present_ring;
    if (g_ring_count < k_present_ring) ++g_ring_count;
}

void display_stats_new_frame() {
    std::lock_guard<std::mutex> lock(g_stats_lock);
    ++g_stats.new_frames;
}

void adam_display_get_stats(adam_display_stats* out) {
    if (!out) return;
    std::lock_guard<std::mutex> lock(g_stats_lock);
    *out = g_stats;
}

int adam_display_present_times(int64_t* out, int max) {
    if (!out || max <= 0) return 0;
    std::lock_guard<std::mutex> lock(g_stats_lock);
    const int n = max < g_ring_count ? max : g_ring_count;
    // Starts n entries behind the next slot, wrapping around. For example, next 3 and n 5 give
    // 1022, so out receives slots 1022, 1023, 0, 1 and 2, oldest first.
    int at = (g_ring_next - n + k_present_ring) % k_present_ring;
    for (int i = 0; i < n; ++i, at = (at + 1) % k_present_ring) out[i] = g_present_ring[at];
    return n;
}

display_fps_report::display_fps_report() : enabled_(getenv("ADAM_FPS") != nullptr), start_ms_(steady_ms()) {}

void display_fps_report::tick(bool frames_only) {
    if (!enabled_) return;
    const int64_t now = steady_ms();
    const int64_t elapsed = now - start_ms_;
    if (elapsed < 1000) return;
    // Rates per second come from counts over elapsed milliseconds, in 64 bits: 95 frames in 1900
    // ms give 50. The elapsed time is at least 1000 here, so there is no division by zero.
    const unsigned frames = unsigned(new_frames_ * 1000ull / uint64_t(elapsed));
    const unsigned presents = frames_only ? frames : unsigned(presents_ * 1000ull / uint64_t(elapsed));
    fprintf(stderr, "display: %s, %u presents/s, %u new frames/s\n", adam_display_renderer(), presents, frames);
    presents_ = new_frames_ = 0;
    start_ms_ = now;
}

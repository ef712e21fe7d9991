// Real-time pacing of the session's emulation thread, measured.
//
// Runs a ColecoVision whose cartridge changes the picture every frame, so that
// every frame is published and time-stamped through the frame callback:
//   1. free-running (no display reports): frames per second and the spread of
//      frame intervals (median and 99th percentile) against 16 688 us;
//   2. locked to a simulated 60 Hz display (a thread reporting vertical blanks
//      every 16 667 us): frames per report and the interval spread;
//   3. the same display with jitter (every fifth report 9 ms early, as a
//      render thread that is sometimes late and catches up gives): the
//      machine must still run about one frame per report.
//
//   pacing_bench [--seconds N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session/pacing.h"
#include "session/session.h"

extern const unsigned char coleco_busy_cart[];
extern const unsigned coleco_busy_cart_size;

namespace {

struct Stamps {
    adamsession* s = nullptr;
    std::mutex lock;
    std::vector<int64_t> us;
    std::vector<uint64_t> frame;  // frames run before the stamped one
};

void on_frame(void* user) {
    auto* st = static_cast<Stamps*>(user);
    const int64_t now = pace_now_us();
    const uint64_t frames = adamsession_frames_emulated(st->s);
    std::lock_guard<std::mutex> lock(st->lock);
    st->us.push_back(now);
    st->frame.push_back(frames);
}

void report(const char* what, const std::vector<int64_t>& t, double seconds, double nominal_us) {
    std::vector<int64_t> d;
    for (size_t k = 1; k < t.size(); ++k) d.push_back(t[k] - t[k - 1]);
    std::sort(d.begin(), d.end());
    if (d.empty()) {
        std::printf("%s: no frames\n", what);
        return;
    }
    const double median = static_cast<double>(d[d.size() / 2]);
    const double p99 = static_cast<double>(d[std::min(d.size() - 1, d.size() * 99 / 100)]);
    std::printf("%s: published frames: interval median %.0f us, 99th percentile %.0f us (nominal %.0f, p99 off by %.0f us)\n",
                what, median, p99, nominal_us, p99 - nominal_us);
    (void)seconds;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    if (argc == 3 && std::string(argv[1]) == "--seconds") seconds = std::max(1.0, std::atof(argv[2]));

    char templ[] = "/tmp/vessaro-pacing-XXXXXX";
    const std::filesystem::path root = mkdtemp(templ);
    const std::string cart = (root / "busy.rom").string();
    std::ofstream(cart, std::ios::binary)
        .write(reinterpret_cast<const char*>(coleco_busy_cart), static_cast<std::streamsize>(coleco_busy_cart_size));
    const std::string cfg = (root / "config").string(), data = (root / "data").string();
    adamsession_paths paths{};
    paths.settings_dir = cfg.c_str();
    paths.data_dir = data.c_str();
    paths.tolvane_lib = "";
    adamsession* s = adamsession_new(&paths);
    if (!s) return 1;
    adamsession_opts o{};
    o.machine = 1;
    o.cart_path = cart.c_str();

    for (int mode = 0; mode < 3; ++mode) {
        const bool locked = mode > 0, jitter = mode == 2;
        Stamps st;
        st.s = s;
        adamsession_set_frame_callback(s, on_frame, &st);
        std::atomic<bool> stop{false};
        std::atomic<int> reports{0};
        std::thread display;
        if (locked) {
            display = std::thread([&] {
                int64_t next = pace_now_us();
                for (int k = 0; !stop; ++k) {
                    next += 16667;
                    pace_sleep_until(next - (jitter && k % 5 == 3 ? 9000 : 0));
                    adamsession_notify_vsync(s, pace_now_ns());
                    ++reports;
                }
            });
        }
        if (adamsession_start(s, &o) != 0) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const int reports_before = reports.load();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const int window_reports = reports.load() - reports_before;
        adamsession_stop(s);
        stop = true;
        if (display.joinable()) display.join();
        adamsession_set_frame_callback(s, nullptr, nullptr);
        std::lock_guard<std::mutex> lock(st.lock);
        // Frames run per second from the first to the last stamp after the
        // warm-up (every frame counts, published or not).
        const char* what = jitter ? "jittery 60 Hz" : locked ? "locked to 60 Hz" : "free-running";
        size_t first = 0;
        while (first < st.us.size() && st.us[first] - st.us[0] < 500000) ++first;
        if (st.us.size() > first + 1) {
            const double span = (st.us.back() - st.us[first]) / 1e6;
            const double frames = static_cast<double>(st.frame.back() - st.frame[first]);
            std::printf("%s: %.0f frames in %.3f s: %.3f frames/s\n", what, frames, span, frames / span);
            if (locked)
                std::printf("%s: %.3f frames per display report (%d reports in %.0f s)\n", what,
                            frames / (window_reports * span / seconds), window_reports, seconds);
        }
        report(what, std::vector<int64_t>(st.us.begin() + static_cast<std::ptrdiff_t>(first), st.us.end()), seconds,
               locked ? 16667 : 16688);
    }
    adamsession_free(s);
    std::filesystem::remove_all(root);
    return 0;
}

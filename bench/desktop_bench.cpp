// The desktop application's start-up time and frame pacing, measured on a
// real X server (run it under xvfb-run, or on a desktop):
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" ./build/bench/desktop_bench [--seconds N] [--machine adam|coleco|busy]
//
// "busy" is the ColecoVision with a cartridge that changes the picture every
// frame, so that every emulated frame is a new one to show.
// It builds the application as the program does (session from its settings
// in a temporary folder, main window, display), then prints:
//   startup      ms from the start of main to the first present with a picture
//   presents     presents per second and the spread of present intervals
//                (median, 1st and 99th percentile, against the screen's period)
//   frames       new frames per second taken from the session
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/display.h"
#include "desktop/main_window.h"
#include "session/session.h"

extern const unsigned char coleco_busy_cart[];
extern const unsigned coleco_busy_cart_size;

namespace {
int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

int main(int argc, char** argv) {
    const int64_t t0 = now_ns();
    int seconds = 5, machine = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::max(1, atoi(argv[++i]));
        if (!std::strcmp(argv[i], "--machine") && i + 1 < argc) {
            ++i;
            machine = !std::strcmp(argv[i], "coleco") ? 1 : !std::strcmp(argv[i], "busy") ? 2 : 0;
        }
    }
    char templ[] = "/tmp/vessaro-desktop-bench-XXXXXX";
    if (!mkdtemp(templ)) return 1;
    const std::filesystem::path root = templ;
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);

    int rc = 0;
    {
        QApplication app(argc, argv);
        adamsession* s = adamsession_new(nullptr);
        if (!s) return 1;
        adamsession_set_int(s, "machine", machine != 0);
        if (machine == 2) {
            const std::string cart = (root / "busy.rom").string();
            std::ofstream(cart, std::ios::binary)
                .write(reinterpret_cast<const char*>(coleco_busy_cart), coleco_busy_cart_size);
            adamsession_set_str(s, "cart_path", cart.c_str());
        }
        adamsession_opts o;
        adamsession_default_opts(s, &o);
        if (adamsession_start(s, &o) != 0) std::fprintf(stderr, "session: %s\n", adamsession_last_error(s));
        {
            MainWindow w(s);
            w.create_display();
            w.show();
            adam_display_stats st{};
            QElapsedTimer wait;
            wait.start();
            while (st.first_picture_ns == 0 && wait.elapsed() < 20000) {
                QTest::qWait(1);
                adam_display_get_stats(&st);
            }
            if (st.first_picture_ns == 0) {
                std::printf("no picture within 20 s\n");
                rc = 1;
            } else {
                std::printf("renderer     %s\n", adam_display_renderer());
                std::printf("startup      %.1f ms to the first picture\n", (st.first_picture_ns - t0) / 1e6);
                adam_display_stats before{};
                adam_display_get_stats(&before);
                const uint64_t emulated_before = adamsession_frames_emulated(s);
                QTest::qWait(seconds * 1000);
                const uint64_t emulated = adamsession_frames_emulated(s) - emulated_before;
                adam_display_stats after{};
                adam_display_get_stats(&after);
                static int64_t times[1024];
                const int n = adam_display_present_times(times, 1024);
                std::vector<double> ms;
                for (int i = 1; i < n; ++i) ms.push_back((times[i] - times[i - 1]) / 1e6);
                std::sort(ms.begin(), ms.end());
                const double rate = QApplication::primaryScreen()->refreshRate();
                std::printf("screen       %.2f Hz (period %.3f ms)\n", rate, 1000.0 / (rate > 0 ? rate : 60));
                std::printf("presents     %.2f /s\n", double(after.presents - before.presents) / seconds);
                std::printf("frames       %.2f new frames/s shown, %.2f emulated/s\n",
                            double(after.new_frames - before.new_frames) / seconds, double(emulated) / seconds);
                if (!ms.empty()) {
                    auto pct = [&](double p) { return ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))]; };
                    std::printf("intervals    median %.3f ms, p1 %.3f ms, p99 %.3f ms (%zu intervals)\n", pct(0.5),
                                pct(0.01), pct(0.99), ms.size());
                }
            }
            w.close();
        }
        adam_display_destroy();
        adamsession_free(s);
    }
    std::filesystem::remove_all(root);
    return rc;
}

// Video capture benchmark: the busy cartridge's frames run as the emulation
// thread runs them (capture sync, the frame, the end-of-frame capture call)
// with nobody wanting captures and with one consumer, beside the bare
// adamcore_run_frame loop. With nobody asking the capture should cost
// nothing: the frames/s of "idle" match "bare", and under callgrind the
// instruction counts of the two loops match within noise.
//
//   vidcap_bench [--frames N] [--runs K] [--mode bare|idle|wanted]
//
// For instruction counts:
//   valgrind --tool=callgrind ./vidcap_bench --runs 1 --frames 600 --mode bare
//   valgrind --tool=callgrind ./vidcap_bench --runs 1 --frames 600 --mode idle
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/adamcore.h"
#include "debugger/vidcap.h"

extern const unsigned char coleco_busy_cart[];
extern const unsigned coleco_busy_cart_size;
extern const unsigned char coleco_stub_bios[];
extern const unsigned coleco_stub_bios_size;

namespace {

enum class Mode { bare, idle, wanted };

double run_once(int frames, Mode mode) {
    adamcore_opts opts{};
    opts.os7_rom = coleco_stub_bios;
    opts.coleco = 1;
    adamcore* m = adamcore_create(&opts);
    if (!m) {
        std::fprintf(stderr, "vidcap_bench: cannot create the machine\n");
        std::exit(1);
    }
    adamcore_cart_insert(m, coleco_busy_cart, static_cast<int>(coleco_busy_cart_size));
    if (mode == Mode::wanted) adam_host_capture_enable(1);
    if (mode != Mode::bare) adam_vidcap_core_set(m);
    auto pulled = std::make_unique<adam_host_capture>();
    uint64_t seen = 0;
    const auto t0 = std::chrono::steady_clock::now();
    if (mode == Mode::bare) {
        for (int k = 0; k < frames; ++k) adamcore_run_frame(m);
    } else {
        for (int k = 0; k < frames; ++k) {
            adam_vidcap_sync();
            adamcore_run_frame(m);
            adam_vidcap_frame_done();
            // A consumer on a 100 ms timer pulls one frame in six.
            if (mode == Mode::wanted && k % 6 == 0) adam_host_capture_get(pulled.get(), &seen);
        }
    }
    const auto t1 = std::chrono::steady_clock::now();
    if (mode != Mode::bare) adam_vidcap_core_set(nullptr);
    if (mode == Mode::wanted) adam_host_capture_enable(0);
    adamcore_destroy(m);
    return frames / std::chrono::duration<double>(t1 - t0).count();
}

double median_of(int frames, int runs, Mode mode, const char* name) {
    std::vector<double> fps;
    for (int k = 0; k < runs; ++k) fps.push_back(run_once(frames, mode));
    std::sort(fps.begin(), fps.end());
    const double median = fps[fps.size() / 2];
    std::printf("%-7s %d frames x %d runs: median %.0f frames/s\n", name, frames, runs, median);
    return median;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 3000;
    int runs = 5;
    std::string only;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--frames" && k + 1 < argc) frames = std::max(1, std::atoi(argv[++k]));
        else if (arg == "--runs" && k + 1 < argc) runs = std::max(1, std::atoi(argv[++k]));
        else if (arg == "--mode" && k + 1 < argc) only = argv[++k];
        else {
            std::fprintf(stderr, "usage: vidcap_bench [--frames N] [--runs K] [--mode bare|idle|wanted]\n");
            return 2;
        }
    }
    if (only == "bare") return median_of(frames, runs, Mode::bare, "bare") > 0 ? 0 : 1;
    if (only == "idle") return median_of(frames, runs, Mode::idle, "idle") > 0 ? 0 : 1;
    if (only == "wanted") return median_of(frames, runs, Mode::wanted, "wanted") > 0 ? 0 : 1;
    const double bare = median_of(frames, runs, Mode::bare, "bare");
    const double idle = median_of(frames, runs, Mode::idle, "idle");
    const double wanted = median_of(frames, runs, Mode::wanted, "wanted");
    std::printf("idle/bare %.3f  wanted/bare %.3f\n", idle / bare, wanted / bare);
    return 0;
}

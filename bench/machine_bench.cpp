// Machine benchmark: a ColecoVision running a busy cartridge (it rewrites the
// name table, touches the sound chip and computes every frame, with the display
// and the frame NMI on) on a minimal stand-in system ROM, headless and
// unpaced, through the plain adamcore_run_frame path. Prints frames per second
// and, as its last line, "x-realtime <multiple of 59.92 frames a second>"
// (median of the runs). With --megacart the same cartridge runs as the fixed
// bank of a 64 KiB bank-switched cartridge, whose handler serves the top 1 KiB
// page: ordinary reads should cost what they cost on a plain cartridge.
//
//   machine_bench [--frames N] [--runs K] [--megacart]
//
// For instruction counts: valgrind --tool=callgrind ./machine_bench --runs 1 --frames 600
// (host instructions per emulated second = total / (frames / 59.92)).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/adamcore.h"

extern const unsigned char coleco_busy_cart[];
extern const unsigned coleco_busy_cart_size;
extern const unsigned char coleco_stub_bios[];
extern const unsigned coleco_stub_bios_size;

namespace {

constexpr double k_frames_per_second = ADAMCORE_CPU_HZ / double(ADAMCORE_LINES_PER_FRAME * ADAMCORE_CYCLES_PER_LINE);

double run_once(int frames, int& changed, bool megacart) {
    adamcore_opts opts{};
    opts.os7_rom = coleco_stub_bios;
    opts.coleco = 1;
    adamcore* m = adamcore_create(&opts);
    if (!m) {
        std::fprintf(stderr, "machine_bench: cannot create the machine\n");
        std::exit(1);
    }
    if (megacart) {
        std::vector<uint8_t> image(64 * 1024, 0xFF);
        std::copy(coleco_busy_cart, coleco_busy_cart + std::min(coleco_busy_cart_size, 16384u), image.begin() + 3 * 16384);
        adamcore_cart_insert(m, image.data(), static_cast<int>(image.size()));
    } else {
        adamcore_cart_insert(m, coleco_busy_cart, static_cast<int>(coleco_busy_cart_size));
    }
    changed = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < frames; ++k) changed += adamcore_run_frame(m);
    const auto t1 = std::chrono::steady_clock::now();
    adamcore_destroy(m);
    return frames / std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 6000;
    int runs = 5;
    bool megacart = false;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--frames" && k + 1 < argc) frames = std::max(1, std::atoi(argv[++k]));
        else if (arg == "--runs" && k + 1 < argc) runs = std::max(1, std::atoi(argv[++k]));
        else if (arg == "--megacart") megacart = true;
        else {
            std::fprintf(stderr, "usage: machine_bench [--frames N] [--runs K] [--megacart]\n");
            return 2;
        }
    }
    std::vector<double> fps;
    for (int k = 0; k < runs; ++k) {
        int changed = 0;
        fps.push_back(run_once(frames, changed, megacart));
        std::printf("run %d: %d frames, %d changed, %.0f frames/s (%.1fx real time)\n", k + 1, frames, changed,
                    fps.back(), fps.back() / k_frames_per_second);
    }
    std::sort(fps.begin(), fps.end());
    const double median = fps[fps.size() / 2];
    std::printf("median: %.0f frames/s\n", median);
    std::printf("x-realtime %.1f\n", median / k_frames_per_second);
    return 0;
}

// Machine benchmark: the plain adamcore_run_frame path, headless and unpaced,
// on several workloads whose cost should follow the work they do:
//   busy       a ColecoVision running the busy cartridge of ../shared/bench
//              (rewrites the name table, touches the sound chip and computes
//              every frame, then spins until the frame NMI);
//   halted     bench/carts/halt-cart.asm: a static screen, the processor in HALT;
//   sprites    bench/carts/sprite-cart.asm: 32 magnified 16x16 sprites, no end
//              marker, all moving, more than four on most lines;
//   cvbasic    the CVBasic example of ../shared/testdata (skipped when absent);
//   adam-wp    an ADAM with the built-in ROMs, idle in the word processor;
//   busy-sound the busy workload with its sound rendered as it goes (44 100
//              samples per emulated second); the figure printed for it is
//              what sound adds to busy.
// The ColecoVision workloads run on the minimal stand-in system ROM of
// ../shared/bench. Each line gives the median of the timed runs as x real
// time and the host instructions per emulated second, counted by running the
// workload twice under valgrind --tool=callgrind (a short and a long run) and
// dividing the difference by the difference in emulated time, so that start-up
// and the ADAM's boot are left out.
//
//   machine_bench [--workload NAME] [--frames N] [--runs K] [--no-count] [--megacart]
//
// With --megacart the busy cartridge runs as the fixed bank of a 64 KiB
// bank-switched cartridge, whose handler serves the top 1 KiB page: ordinary
// reads should cost what they cost on a plain cartridge. The last line is
// "x-realtime <multiple>" of the busy workload when it ran.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/adamcore.h"
#include "core/roms_embedded.h"

extern const unsigned char coleco_busy_cart[];
extern const unsigned coleco_busy_cart_size;
extern const unsigned char coleco_stub_bios[];
extern const unsigned coleco_stub_bios_size;
extern const unsigned char bench_halt_cart[];
extern const unsigned bench_halt_cart_size;
extern const unsigned char bench_sprite_cart[];
extern const unsigned bench_sprite_cart_size;

namespace {

constexpr double k_frames_per_second = ADAMCORE_CPU_HZ / double(ADAMCORE_LINES_PER_FRAME * ADAMCORE_CYCLES_PER_LINE);
constexpr int k_sample_rate = 44100;

struct Workload {
    const char* name;
    bool adam;
    bool sound;
    const unsigned char* cart;  // null: no cartridge or read from cart_file
    unsigned cart_size;
    const char* cart_file;      // under the test data folder
};

const Workload k_workloads[] = {
    {"busy", false, false, coleco_busy_cart, 0, nullptr},
    {"halted", false, false, bench_halt_cart, 0, nullptr},
    {"sprites", false, false, bench_sprite_cart, 0, nullptr},
    {"cvbasic", false, false, nullptr, 0, "cartridges/cvbasic-example.rom"},
    {"adam-wp", true, false, nullptr, 0, nullptr},
    {"busy-sound", false, true, coleco_busy_cart, 0, nullptr},
};

unsigned embedded_size(const unsigned char* cart) {
    if (cart == coleco_busy_cart) return coleco_busy_cart_size;
    if (cart == bench_halt_cart) return bench_halt_cart_size;
    if (cart == bench_sprite_cart) return bench_sprite_cart_size;
    return 0;
}

std::string testdata_dir() {
#ifdef VESSARO_TESTDATA_DIR
    return VESSARO_TESTDATA_DIR;
#else
    return "../shared/testdata";
#endif
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !out.empty();
}

// Builds the workload's machine; null (with a message) when it cannot be run.
adamcore* make_machine(const Workload& w, bool megacart) {
    adamcore_opts opts{};
    if (w.adam) {
        opts.os7_rom = adam_rom_os7;
        opts.eos_rom = adam_rom_eos;
        opts.wp_rom = adam_rom_wp;
    } else {
        opts.os7_rom = coleco_stub_bios;
        opts.coleco = 1;
    }
    opts.sample_rate = k_sample_rate;
    adamcore* m = adamcore_create(&opts);
    if (!m) {
        std::fprintf(stderr, "machine_bench: cannot create the machine\n");
        std::exit(1);
    }
    std::vector<uint8_t> image;
    if (w.cart_file) {
        if (!read_file(testdata_dir() + "/" + w.cart_file, image)) {
            adamcore_destroy(m);
            return nullptr;
        }
    } else if (w.cart) {
        image.assign(w.cart, w.cart + embedded_size(w.cart));
        if (megacart && w.cart == coleco_busy_cart) {
            std::vector<uint8_t> mega(64 * 1024, 0xFF);
            std::copy(image.begin(), image.begin() + std::min<size_t>(image.size(), 16384), mega.begin() + 3 * 16384);
            image.swap(mega);
        }
    }
    if (!image.empty()) adamcore_cart_insert(m, image.data(), static_cast<int>(image.size()));
    return m;
}

// The measured loop, with the sound rendered frame by frame as the audio
// device would pull it.
__attribute__((noinline)) int run_frames(adamcore* m, int frames, bool sound) {
    std::vector<int16_t> samples(static_cast<size_t>(k_sample_rate / k_frames_per_second) + 2);
    int changed = 0;
    double owed = 0;
    for (int k = 0; k < frames; ++k) {
        changed += adamcore_run_frame(m);
        if (sound) {
            owed += k_sample_rate / k_frames_per_second;
            const int n = static_cast<int>(owed);
            owed -= n;
            adamcore_render_audio(m, samples.data(), n);
        }
    }
    return changed;
}

// Frames per second of one timed run; -1 when the workload cannot run here.
double run_once(const Workload& w, int frames, bool megacart, int& changed) {
    adamcore* m = make_machine(w, megacart);
    if (!m) return -1;
    const auto t0 = std::chrono::steady_clock::now();
    changed = run_frames(m, frames, w.sound);
    const auto t1 = std::chrono::steady_clock::now();
    adamcore_destroy(m);
    return frames / std::chrono::duration<double>(t1 - t0).count();
}

// Host instructions of one whole run of the workload under callgrind; 0 when
// valgrind is not there or the run failed.
uint64_t callgrind_total(const char* self, const std::string& workload, int frames, bool megacart) {
    const std::string command = "valgrind --tool=callgrind --callgrind-out-file=/dev/null '" + std::string(self) +
                                "' --no-count --runs 1 --frames " + std::to_string(frames) + " --workload " +
                                workload + (megacart ? " --megacart" : "") + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return 0;
    uint64_t collected = 0;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        const char* at = std::strstr(line, "Collected : ");
        if (at) collected = std::strtoull(at + 12, nullptr, 10);
    }
    pclose(p);
    return collected;
}

// Host instructions per emulated second, long run minus short run.
double instructions_per_second(const char* self, const std::string& workload, int frames, bool megacart) {
    const int short_frames = std::max(1, frames / 3);
    const uint64_t small = callgrind_total(self, workload, short_frames, megacart);
    const uint64_t large = callgrind_total(self, workload, frames, megacart);
    if (small == 0 || large <= small) return 0;
    return static_cast<double>(large - small) / ((frames - short_frames) / k_frames_per_second);
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 900;
    int runs = 3;
    bool megacart = false;
    bool count = true;
    std::string only;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--frames" && k + 1 < argc) frames = std::max(3, std::atoi(argv[++k]));
        else if (arg == "--runs" && k + 1 < argc) runs = std::max(1, std::atoi(argv[++k]));
        else if (arg == "--workload" && k + 1 < argc) only = argv[++k];
        else if (arg == "--megacart") megacart = true;
        else if (arg == "--no-count") count = false;
        else {
            std::fprintf(stderr,
                         "usage: machine_bench [--workload busy|halted|sprites|cvbasic|adam-wp|busy-sound] "
                         "[--frames N] [--runs K] [--no-count] [--megacart]\n");
            return 2;
        }
    }
    const bool use_callgrind = count && std::system("valgrind --version >/dev/null 2>&1") == 0;
    double busy_realtime = 0, busy_instructions = 0;
    for (const Workload& w : k_workloads) {
        if (!only.empty() && only != w.name) continue;
        std::vector<double> fps;
        int changed = 0;
        for (int k = 0; k < runs; ++k) {
            const double f = run_once(w, frames, megacart, changed);
            if (f < 0) break;
            fps.push_back(f);
        }
        if (fps.empty()) {
            std::printf("%-10s skipped: %s not found under %s\n", w.name, w.cart_file, testdata_dir().c_str());
            continue;
        }
        std::sort(fps.begin(), fps.end());
        const double realtime = fps[fps.size() / 2] / k_frames_per_second;
        std::printf("%-10s %d frames (%d changed): %7.1fx real time", w.name, frames, changed, realtime);
        if (use_callgrind) {
            const double ips = instructions_per_second(argv[0], w.name, frames, megacart);
            if (w.sound && busy_instructions > 0)
                std::printf(", %5.1f M host instructions per emulated second, sound adds %.1f M", ips / 1e6,
                            (ips - busy_instructions) / 1e6);
            else
                std::printf(", %5.1f M host instructions per emulated second", ips / 1e6);
            if (std::strcmp(w.name, "busy") == 0) busy_instructions = ips;
        }
        std::printf("\n");
        std::fflush(stdout);
        if (std::strcmp(w.name, "busy") == 0) busy_realtime = realtime;
    }
    if (use_callgrind) std::printf("(host instructions counted with callgrind: long run minus short run)\n");
    if (busy_realtime > 0) std::printf("x-realtime %.1f\n", busy_realtime);
    return 0;
}

// Save-state and rewind benchmark: the state's size, the time to save and to
// load one, and what keeping the rewind history costs: its memory per second
// of play, the memory for 60 s, and the emulation's slowdown while it is kept
// (a state every ADAMSESSION_REWIND_EVERY frames, without the picture, as the
// session keeps them) against plain emulation.
//
// Two machines: a ColecoVision running a busy cartridge (it rewrites the name
// table and touches the sound chip every frame) on a minimal stand-in system
// ROM, and the ADAM's word processor being typed into.
//
//   savestate_bench [--seconds N] [--runs K]
//
// The emulation figures are the best of K runs each, plain and keeping the
// history alternating, since other work on the machine only ever slows a run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/adamcore.h"
#include "core/roms_embedded.h"
#include "core/savestate.h"
#include "session/rewind.h"
#include "session/savestates.h"

extern const unsigned char coleco_busy_cart[];
extern const unsigned coleco_busy_cart_size;
extern const unsigned char coleco_stub_bios[];
extern const unsigned coleco_stub_bios_size;

namespace {

using clock_type = std::chrono::steady_clock;
constexpr double k_fps = ADAMCORE_CPU_HZ / double(ADAMCORE_LINES_PER_FRAME * ADAMCORE_CYCLES_PER_LINE);

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

struct Subject {
    const char* name;
    bool adam;
};

adamcore* make(const Subject& s) {
    adamcore_opts o{};
    if (s.adam) {
        o.os7_rom = adam_rom_os7;
        o.eos_rom = adam_rom_eos;
        o.wp_rom = adam_rom_wp;
    } else {
        o.os7_rom = coleco_stub_bios;
        o.coleco = 1;
    }
    adamcore* m = adamcore_create(&o);
    if (!m) {
        std::fprintf(stderr, "savestate_bench: cannot create the machine\n");
        std::exit(1);
    }
    if (!s.adam) adamcore_cart_insert(m, coleco_busy_cart, static_cast<int>(coleco_busy_cart_size));
    return m;
}

// One frame as the session runs it: the sound is taken by the audio side
// (here right after the frame), so the mixer's queue stays short.
void frame(adamcore* m) {
    static int16_t sound[1024];
    adamcore_run_frame(m);
    adamcore_render_audio(m, sound, 736);
}

// The ADAM gets a line of text every second, so the word processor works.
void input(const Subject& s, adamcore* m, int frame) {
    if (!s.adam || frame % 60 != 0) return;
    for (char c : std::string("Typing away in the word processor. ")) adamcore_inject_key(m, c);
}

// Frames per second over `frames` frames after a warm-up, with or without
// the rewind history; the history's bytes at the end in *held.
double run(const Subject& s, int frames, bool rewind, size_t* held) {
    adamcore* m = make(s);
    for (int f = 0; f < 120; ++f) {
        input(s, m, f);
        frame(m);
    }
    std::vector<uint8_t> buf(static_cast<size_t>(adamcore_state_max_size()));
    constexpr int k_states = ADAMSESSION_REWIND_SECONDS * 60 / ADAMSESSION_REWIND_EVERY;
    rewind_ring* r = rewind ? rewind_create(ADAMSESSION_REWIND_BUDGET, k_states) : nullptr;
    const auto t0 = clock_type::now();
    for (int f = 0; f < frames; ++f) {
        input(s, m, f);
        frame(m);
        if (r && (f + 1) % ADAMSESSION_REWIND_EVERY == 0) {
            const int cap = adamcore_state_max_size();
            uint8_t* to = rewind_buffer(r, static_cast<size_t>(cap));
            const int n = adamcore_state_save(m, "bench", 0, ADAMCORE_STATE_NO_PICTURE | ADAMCORE_STATE_NO_CHECKSUM,
                                              to, cap, nullptr, 0);
            rewind_commit(r, static_cast<size_t>(n));
        }
    }
    const double fps = frames / seconds_since(t0);
    if (held) *held = r ? rewind_bytes(r) : 0;
    rewind_destroy(r);
    adamcore_destroy(m);
    return fps;
}

void measure(const Subject& s, int seconds, int runs) {
    std::printf("%s\n", s.name);
    adamcore* m = make(s);
    for (int f = 0; f < 600; ++f) {
        input(s, m, f);
        frame(m);
    }
    std::vector<uint8_t> buf(static_cast<size_t>(adamcore_state_max_size()));
    const int size = adamcore_state_save(m, "bench", 0, 0, buf.data(), static_cast<int>(buf.size()), nullptr, 0);
    const int size_np =
        adamcore_state_save(m, "bench", 0, ADAMCORE_STATE_NO_PICTURE, buf.data(), static_cast<int>(buf.size()), nullptr, 0);
    adamcore_state_save(m, "bench", 0, 0, buf.data(), static_cast<int>(buf.size()), nullptr, 0);
    constexpr int k_reps = 500;
    auto t0 = clock_type::now();
    for (int k = 0; k < k_reps; ++k)
        adamcore_state_save(m, "bench", 0, 0, buf.data(), static_cast<int>(buf.size()), nullptr, 0);
    const double save_us = seconds_since(t0) * 1e6 / k_reps;
    t0 = clock_type::now();
    for (int k = 0; k < k_reps; ++k) {
        if (adamcore_state_load(m, buf.data(), size, nullptr, 0) != 0) std::exit(1);
    }
    const double load_us = seconds_since(t0) * 1e6 / k_reps;
    // A rewind snapshot and its difference from the previous one.
    rewind_ring* ring = rewind_create(ADAMSESSION_REWIND_BUDGET, k_reps + 1);
    double snapshot_s = 0, push_s = 0;
    for (int k = 0; k < k_reps; ++k) {
        frame(m);
        const int cap = adamcore_state_max_size();
        uint8_t* to = rewind_buffer(ring, static_cast<size_t>(cap));
        t0 = clock_type::now();
        const int n = adamcore_state_save(m, "bench", 0, ADAMCORE_STATE_NO_PICTURE | ADAMCORE_STATE_NO_CHECKSUM, to,
                                          cap, nullptr, 0);
        snapshot_s += seconds_since(t0);
        t0 = clock_type::now();
        rewind_commit(ring, static_cast<size_t>(n));
        push_s += seconds_since(t0);
    }
    rewind_destroy(ring);
    const double snapshot_us = snapshot_s * 1e6 / k_reps, push_us = push_s * 1e6 / k_reps;
    adamcore_destroy(m);
    std::printf("  state size        %d bytes (%d without the picture)\n", size, size_np);
    std::printf("  save              %.1f us (a rewind snapshot: %.1f us, storing its difference %.1f us)\n",
                save_us, snapshot_us, push_us);
    std::printf("  load              %.1f us\n", load_us);

    const int frames = static_cast<int>(seconds * k_fps);
    // Runs alternate, and each side counts its best run: on a busy machine the
    // least disturbed run is the one that measures the emulation.
    double p = 0, r = 0;
    size_t held = 0;
    for (int k = 0; k < runs; ++k) {
        p = std::max(p, run(s, frames, false, nullptr));
        r = std::max(r, run(s, frames, true, &held));
    }
    const double history = std::min<double>(seconds, ADAMSESSION_REWIND_SECONDS);
    std::printf("  rewind memory     %.0f KiB per second; %.1f MiB for %.0f s (budget %zu MiB)\n",
                held / 1024.0 / history, held / 1048576.0, history, ADAMSESSION_REWIND_BUDGET >> 20);
    std::printf("  emulation         %.0f frames/s plain, %.0f frames/s keeping the history\n", p, r);
    std::printf("  rewind overhead   %.1f %%\n", (p / r - 1.0) * 100.0);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    int runs = 3;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--seconds" && k + 1 < argc) seconds = std::max(1, std::atoi(argv[++k]));
        else if (a == "--runs" && k + 1 < argc) runs = std::max(1, std::atoi(argv[++k]));
        else {
            std::fprintf(stderr, "usage: savestate_bench [--seconds N] [--runs K]\n");
            return 2;
        }
    }
    for (const Subject& s : {Subject{"ColecoVision, busy cartridge", false}, Subject{"ADAM, word processor", true}})
        measure(s, seconds, runs);
    return 0;
}

// Z80 core benchmark: runs a fixed CPU-bound workload on flat 64 KiB memory
// with an NMI every 59 736 T-states (one video frame) and reports emulated
// T-states per second and the multiple of the real 3 579 545 Hz processor. The
// same workload runs on the z80ex library for comparison, alternating runs,
// and the last line is "ours/z80ex <ratio of median speeds>".
//
//   z80_bench [--tstates N] [--runs K] [--core ours|z80ex|both]
//
// For instruction counts use one core at a time under callgrind, e.g.
//   valgrind --tool=callgrind ./z80_bench --core ours --runs 1 --tstates 100000000
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/z80.h"

#ifdef VESSARO_HAVE_Z80EX
#include <z80ex/z80ex.h>
#endif

// z80_workload_size must be at most 65 536, because Memory copies the workload into its 64 KiB
// array starting at address 0.
extern const unsigned char z80_workload[];
extern const unsigned z80_workload_size;

namespace {

constexpr double k_clock_hz = 3579545.0;
// One frame is 262 lines of 228 T-states, which is 59 736 T-states; at 3 579 545 Hz that gives
// about 59.92 NMIs per emulated second.
constexpr uint64_t k_frame_tstates = 262 * 228;

// A flat, zero-filled address space with the workload at address 0; a 16-bit address always
// indexes inside the 65 536 bytes.
struct Memory {
    std::array<uint8_t, 65536> bytes{};
    Memory() { std::memcpy(bytes.data(), z80_workload, z80_workload_size); }
};

uint8_t ours_read(void* ctx, uint16_t a) { return static_cast<Memory*>(ctx)->bytes[a]; }
void ours_write(void* ctx, uint16_t a, uint8_t v) { static_cast<Memory*>(ctx)->bytes[a] = v; }
// Port reads give 0xFF and port writes are dropped, so I/O costs each core only its own handling.
uint8_t ours_in(void*, uint16_t) { return 0xFF; }
void ours_out(void*, uint16_t, uint8_t) {}

// The core runs up to each frame deadline and then takes an NMI there. The deadline moves on by
// one frame from its old value, not from cycles, so NMIs stay on multiples of 59 736.
uint64_t run_ours(uint64_t tstates) {
    Memory mem;
    z80_cpu cpu{};
    cpu.ctx = &mem;
    cpu.mem_read = ours_read;
    cpu.mem_write = ours_write;
    cpu.io_read = ours_in;
    cpu.io_write = ours_out;
    z80_reset(&cpu);
    uint64_t next_nmi = k_frame_tstates;
    // The limit is checked only between frames, so the returned count can exceed tstates. main
    // divides this returned count by the time, not the requested one.
    while (cpu.cycles < tstates) {
        z80_run(&cpu, next_nmi);
        z80_nmi(&cpu);
        next_nmi += k_frame_tstates;
    }
    return cpu.cycles;
}

#ifdef VESSARO_HAVE_Z80EX
Z80EX_BYTE ex_read(Z80EX_CONTEXT*, Z80EX_WORD a, int, void* u) { return static_cast<Memory*>(u)->bytes[a]; }
void ex_write(Z80EX_CONTEXT*, Z80EX_WORD a, Z80EX_BYTE v, void* u) { static_cast<Memory*>(u)->bytes[a] = v; }
Z80EX_BYTE ex_in(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
void ex_out(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
Z80EX_BYTE ex_intread(Z80EX_CONTEXT*, void*) { return 0xFF; }

// z80ex is stepped one instruction at a time and its T-states are summed here, because each step
// returns the T-states it took.
uint64_t run_z80ex(uint64_t tstates) {
    Memory mem;
    Z80EX_CONTEXT* cpu = z80ex_create(ex_read, &mem, ex_write, &mem, ex_in, nullptr, ex_out, nullptr, ex_intread,
                                      nullptr);
    uint64_t cycles = 0;
    uint64_t next_nmi = k_frame_tstates;
    bool nmi_due = false;
    // A due NMI is taken before the next step. If z80ex_nmi returns 0, the flag stays set and an
    // ordinary step runs first; the NMI is retried after that step.
    while (cycles < tstates) {
        if (nmi_due) {
            const int t = z80ex_nmi(cpu);  // 0 while the core is between a prefix and its opcode
            if (t > 0) {
                cycles += static_cast<uint64_t>(t);
                nmi_due = false;
                continue;
            }
        }
        cycles += static_cast<uint64_t>(z80ex_step(cpu));
        if (cycles >= next_nmi) {
            nmi_due = true;
            next_nmi += k_frame_tstates;
        }
    }
    z80ex_destroy(cpu);
    return cycles;
}
#endif

// Times a single run on the steady clock and passes the T-states actually run back through done.
double seconds_for(uint64_t (*run)(uint64_t), uint64_t tstates, uint64_t& done) {
    const auto t0 = std::chrono::steady_clock::now();
    done = run(tstates);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

// Sorts a copy. With an even count it takes the upper middle value, e.g. index 2 of 4. main calls
// it only on non-empty vectors.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t tstates = 500'000'000;
    int runs = 5;
    std::string core = "both";
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--tstates" && k + 1 < argc) tstates = std::strtoull(argv[++k], nullptr, 10);
        else if (arg == "--runs" && k + 1 < argc) runs = std::max(1, std::atoi(argv[++k]));
        else if (arg == "--core" && k + 1 < argc) core = argv[++k];
        else {
            std::fprintf(stderr, "usage: z80_bench [--tstates N] [--runs K] [--core ours|z80ex|both]\n");
            return 2;
        }
    }

    std::vector<double> ours, theirs;
    // Both cores run inside each iteration, so a change in machine load tends to affect both
    // medians alike.
    for (int k = 0; k < runs; ++k) {
        uint64_t done = 0;
        // A --core value other than ours or z80ex runs both cores.
        if (core != "z80ex") {
            const double s = seconds_for(run_ours, tstates, done);
            ours.push_back(static_cast<double>(done) / s);
            std::printf("run %d ours:  %7.1f M T-states/s (%6.1fx real time)\n", k + 1, ours.back() / 1e6,
                        ours.back() / k_clock_hz);
        }
#ifdef VESSARO_HAVE_Z80EX
        // Without VESSARO_HAVE_Z80EX this block is compiled out, so theirs stays empty and no
        // ratio line is printed.
        if (core != "ours") {
            const double s = seconds_for(run_z80ex, tstates, done);
            theirs.push_back(static_cast<double>(done) / s);
            std::printf("run %d z80ex: %7.1f M T-states/s (%6.1fx real time)\n", k + 1, theirs.back() / 1e6,
                        theirs.back() / k_clock_hz);
        }
#endif
    }
    if (!ours.empty())
        std::printf("ours median:  %.1f M T-states/s, %.1fx real time\n", median(ours) / 1e6, median(ours) / k_clock_hz);
    if (!theirs.empty())
        std::printf("z80ex median: %.1f M T-states/s, %.1fx real time\n", median(theirs) / 1e6,
                    median(theirs) / k_clock_hz);
    // A ratio above 1 means our core emulated more T-states per second than z80ex.
    if (!ours.empty() && !theirs.empty()) std::printf("ours/z80ex %.2f\n", median(ours) / median(theirs));
    return 0;
}

// Debugger benchmark: the busy cartridge (on the stand-in system ROM, as in
// machine_bench) run for 600 frames, unpaced, four ways:
//   plain        the session's own adamcore_run_frame;
//   attached     through the debugger's frame driver, no breakpoint;
//   breakpoints  attached, with an execute and a memory-write breakpoint
//                that never hit (both hooks in the machine);
//   recording    attached, with the history recording every instruction.
// Each prints the median of its runs as x real time and host instructions per
// emulated second: counted with the processor's instruction counter where the
// system allows it, otherwise by running the mode once more under
// valgrind --tool=callgrind, counting only inside the frame loop.
//
//   debugger_bench [--frames N] [--runs K] [--mode NAME] [--no-count]
#include <linux/perf_event.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/adamcore.h"
#include "debugger/breakpoints.h"
#include "debugger/debugger.h"
#include "debugger/trace_ring.h"
#include "session/session_internal.h"

extern const unsigned char coleco_busy_cart[];
extern const unsigned coleco_busy_cart_size;
extern const unsigned char coleco_stub_bios[];
extern const unsigned coleco_stub_bios_size;

namespace {

constexpr double k_frames_per_second = ADAMCORE_CPU_HZ / double(ADAMCORE_LINES_PER_FRAME * ADAMCORE_CYCLES_PER_LINE);

enum class Mode { plain, attached, breakpoints, recording };

// Counts the instructions this process executes in user space.
class InstructionCounter {
public:
    InstructionCounter() {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter() {
        if (fd_ >= 0) close(fd_);
    }
    bool available() const { return fd_ >= 0; }
    void start() {
        if (fd_ < 0) return;
        ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
        ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    }
    uint64_t stop() {
        if (fd_ < 0) return 0;
        ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
        uint64_t count = 0;
        if (read(fd_, &count, sizeof count) != sizeof count) return 0;
        return count;
    }

private:
    int fd_ = -1;
};

struct Result {
    double seconds;
    uint64_t instructions;
};

// The measured loop, in a function of its own so that callgrind can count
// only what runs inside it.
__attribute__((noinline)) void run_frames(adamsession* s, adamcore* m, int frames) {
    for (int k = 0; k < frames; ++k) {
        if (s->debugger_takes_frames) adamdebug_session_frame(s);
        else adamcore_run_frame(m);
    }
}

// Host instructions of one run of a mode, counted by callgrind; 0 when
// valgrind is not there.
uint64_t callgrind_count(const char* self, const char* mode, int frames) {
    const std::string command = "valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='*run_frames*' '" +
                                std::string(self) + "' --no-count --runs 1 --frames " + std::to_string(frames) +
                                " --mode " + mode + " 2>&1";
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

// The session's machine is set here by hand, and frames are driven on this
// thread without pacing, as the emulation thread would drive them.
Result run_once(adamsession* s, Mode mode, int frames, InstructionCounter& counter) {
    adamcore_opts opts{};
    opts.os7_rom = coleco_stub_bios;
    opts.coleco = 1;
    adamcore* m = adamcore_create(&opts);
    if (!m) {
        std::fprintf(stderr, "debugger_bench: cannot create the machine\n");
        std::exit(1);
    }
    adamcore_cart_insert(m, coleco_busy_cart, static_cast<int>(coleco_busy_cart_size));
    adamdebug* d = adamsession_debugger(s);
    s->machine = m;
    adamdebug_on_core_created(s);
    if (mode != Mode::plain) {
        adamdebug_attach(d);
        adamdebug_resume(d);  // withdraws the attach's stop: run from the start
    }
    if (mode == Mode::breakpoints) {
        char err[128];
        // The cartridge keeps to 0x7000-0x73FF of the RAM and never reaches 0xFFF0.
        if (adamdebug_breakpoint_add(d, ADAMDEBUG_BP_EXEC, 0xFFF0, 0xFFF0, nullptr, err, sizeof err) < 0 ||
            adamdebug_breakpoint_add(d, ADAMDEBUG_BP_WRITE, 0x6000, 0x6000, nullptr, err, sizeof err) < 0) {
            std::fprintf(stderr, "debugger_bench: %s\n", err);
            std::exit(1);
        }
    }
    if (mode == Mode::recording) adamdebug_history_enable(d, 1);

    const auto t0 = std::chrono::steady_clock::now();
    counter.start();
    run_frames(s, m, frames);
    const uint64_t instructions = counter.stop();
    const auto t1 = std::chrono::steady_clock::now();

    if (adamdebug_is_stopped(d)) {
        std::fprintf(stderr, "debugger_bench: the machine stopped; a breakpoint was hit\n");
        std::exit(1);
    }
    adamdebug_history_enable(d, 0);
    adamdebug_history_clear(d);
    adamdebug_breakpoint_clear(d);
    adamdebug_detach(d);
    adamdebug_clear_core(s);
    adamcore_destroy(m);
    return {std::chrono::duration<double>(t1 - t0).count(), instructions};
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 600;
    int runs = 5;
    std::string only;
    bool count = true;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--frames" && k + 1 < argc) frames = std::max(1, std::atoi(argv[++k]));
        else if (arg == "--runs" && k + 1 < argc) runs = std::max(1, std::atoi(argv[++k]));
        else if (arg == "--mode" && k + 1 < argc) only = argv[++k];
        else if (arg == "--no-count") count = false;
        else {
            std::fprintf(stderr, "usage: debugger_bench [--frames N] [--runs K] [--mode plain|attached|breakpoints|recording]\n");
            return 2;
        }
    }

    char templ[] = "/tmp/vessaro-debugger-bench-XXXXXX";
    if (mkdtemp(templ) == nullptr) return 1;
    const std::filesystem::path root = templ;
    const std::string cfg = (root / "config").string(), data = (root / "data").string();
    adamsession_paths paths{};
    paths.settings_dir = cfg.c_str();
    paths.data_dir = data.c_str();
    paths.tolvane_lib = "";
    adamsession* s = adamsession_new(&paths);
    if (s == nullptr || adamsession_debugger(s) == nullptr) return 1;

    InstructionCounter counter;
    const bool use_callgrind = count && !counter.available() && std::system("valgrind --version >/dev/null 2>&1") == 0;
    const double emulated_seconds = frames / k_frames_per_second;
    const struct {
        Mode mode;
        const char* name;
    } modes[] = {{Mode::plain, "plain"},
                 {Mode::attached, "attached"},
                 {Mode::breakpoints, "breakpoints"},
                 {Mode::recording, "recording"}};
    for (const auto& mode : modes) {
        if (!only.empty() && only != mode.name) continue;
        std::vector<Result> results;
        for (int k = 0; k < runs; ++k) results.push_back(run_once(s, mode.mode, frames, counter));
        std::sort(results.begin(), results.end(), [](const Result& a, const Result& b) { return a.seconds < b.seconds; });
        const Result& median = results[results.size() / 2];
        std::printf("%-12s %d frames: %6.1fx real time", mode.name, frames, emulated_seconds / median.seconds);
        uint64_t instructions = counter.available() ? median.instructions : 0;
        if (use_callgrind) instructions = callgrind_count(argv[0], mode.name, frames);
        if (instructions)
            std::printf(", %5.1f M host instructions per emulated second%s", instructions / emulated_seconds / 1e6,
                        use_callgrind ? " (callgrind)" : "");
        std::printf("\n");
        std::fflush(stdout);
    }
    adamsession_free(s);
    std::filesystem::remove_all(root);
    return 0;
}

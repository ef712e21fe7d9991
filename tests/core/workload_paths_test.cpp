// Whole programs run long on the machine's fast path (adamcore_run_frame) and
// through the debug interface: step by step, and in slices with hooks
// installed (which runs the engine in its other modes). Every frame must come
// out the same on all of them: the changed flag, the picture, the registers
// with the cycle count, and the sound rendered from the frame's writes.
//
// The workloads are the benchmark's: the busy cartridge of ../shared/bench,
// our halted and sprite-heavy cartridges (bench/carts), the CVBasic example
// of ../shared/testdata, and an ADAM idle in the word processor.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/adamcore.h"
#include "core/debug.h"
#include "core/roms_embedded.h"

#ifdef VESSARO_HAVE_BUSY_CART
extern const unsigned char coleco_busy_cart[];
extern const unsigned coleco_busy_cart_size;
#endif
extern const unsigned char bench_halt_cart[];
extern const unsigned bench_halt_cart_size;
extern const unsigned char bench_sprite_cart[];
extern const unsigned bench_sprite_cart_size;

namespace {

constexpr int k_samples_per_frame = 736;

struct Workload {
    const char* name;
    bool adam;
    std::string cart_file;  // read from disk when not empty
    const unsigned char* cart;
    unsigned cart_size;
    int frames;
};

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The ColecoVision programs run on the benchmarks' stand-in system ROM, which
// only starts the cartridge and forwards the interrupt vectors; it is
// written here rather than read, so that the workloads need nothing else.
std::vector<uint8_t> stub_bios() {
    std::vector<uint8_t> rom(8192, 0xFF);
    const uint8_t start[] = {0xF3, 0x31, 0x00, 0x74, 0x2A, 0x0A, 0x80, 0xE9};  // di; ld sp,7400h; ld hl,(800Ah); jp (hl)
    std::memcpy(rom.data(), start, sizeof start);
    const uint16_t vectors[][2] = {{0x08, 0x800C}, {0x10, 0x800F}, {0x18, 0x8012}, {0x20, 0x8015},
                                   {0x28, 0x8018}, {0x30, 0x801B}, {0x38, 0x801E}, {0x66, 0x8021}};
    for (const auto& v : vectors) {
        rom[v[0]] = 0xC3;  // jp nn
        rom[v[0] + 1u] = static_cast<uint8_t>(v[1]);
        rom[v[0] + 2u] = static_cast<uint8_t>(v[1] >> 8);
    }
    return rom;
}

struct MachineDeleter {
    void operator()(adamcore* m) const { adamcore_destroy(m); }
};
using MachinePtr = std::unique_ptr<adamcore, MachineDeleter>;

MachinePtr make(const Workload& w, const std::vector<uint8_t>& cart, const std::vector<uint8_t>& bios) {
    adamcore_opts opts{};
    if (w.adam) {
        opts.os7_rom = adam_rom_os7;
        opts.eos_rom = adam_rom_eos;
        opts.wp_rom = adam_rom_wp;
    } else {
        opts.os7_rom = bios.data();
        opts.coleco = 1;
    }
    MachinePtr m(adamcore_create(&opts));
    if (m && !cart.empty()) adamcore_cart_insert(m.get(), cart.data(), static_cast<int>(cart.size()));
    return m;
}

struct Frame {
    int changed = 0;
    std::vector<uint16_t> picture;
    adamcore_regs regs{};
    std::vector<int16_t> sound;
};

auto regs_tuple(const adamcore_regs& r) {
    return std::tie(r.a, r.f, r.b, r.c, r.d, r.e, r.h, r.l, r.a_, r.f_, r.b_, r.c_, r.d_, r.e_, r.h_, r.l_, r.ix, r.iy,
                    r.sp, r.pc, r.wz, r.i, r.r, r.iff1, r.iff2, r.im, r.halted, r.cycles);
}

Frame frame_of(adamcore* m, int changed) {
    Frame f;
    f.changed = changed;
    const uint16_t* fb = adamcore_framebuffer(m, nullptr, nullptr);
    f.picture.assign(fb, fb + ADAMCORE_FRAME_WIDTH * ADAMCORE_FRAME_HEIGHT);
    adamcore_get_regs(m, &f.regs);
    f.sound.resize(k_samples_per_frame);
    adamcore_render_audio(m, f.sound.data(), k_samples_per_frame);
    return f;
}

// A way of running one frame: returns the frame's changed flag.
using FrameRunner = std::function<int(adamcore*)>;

int fast_path(adamcore* m) { return adamcore_run_frame(m); }

int step_by_step(adamcore* m) {
    for (;;) {
        int changed = 0;
        const int rc = adamcore_debug_run(m, 1, 0, &changed);
        if (rc == ADAMCORE_RUN_FRAME_DONE) return changed;
        if (rc != ADAMCORE_RUN_STEPS_DONE) {
            ADD_FAILURE() << "single step returned " << rc;
            return -1;
        }
    }
}

int in_slices(adamcore* m) {
    for (;;) {
        int changed = 0;
        const int rc = adamcore_debug_run(m, 4096, 1, &changed);
        if (rc == ADAMCORE_RUN_FRAME_DONE) return changed;
        if (rc != ADAMCORE_RUN_STEPS_DONE) {
            ADD_FAILURE() << "slice returned " << rc;
            return -1;
        }
    }
}

// Hooks that watch without stopping anything.
struct Watcher {
    uint64_t instructions = 0, accesses = 0;
};
int count_instruction(void* user, adamcore*, uint16_t) {
    ++static_cast<Watcher*>(user)->instructions;
    return 0;
}
void count_access(void* user, int, uint16_t, uint8_t) { ++static_cast<Watcher*>(user)->accesses; }

const char* const k_ways[] = {"step by step", "slices with both hooks", "slices watching writes"};

void run_workload(const Workload& w) {
    std::vector<uint8_t> cart;
    if (!w.cart_file.empty()) {
        cart = read_file(w.cart_file);
        if (cart.empty()) GTEST_SKIP() << "test data not found: " << w.cart_file;
    } else if (w.cart) {
        cart.assign(w.cart, w.cart + w.cart_size);
    }
    const std::vector<uint8_t> bios = stub_bios();

    MachinePtr fast = make(w, cart, bios);
    ASSERT_TRUE(fast);
    std::vector<MachinePtr> others;
    std::vector<FrameRunner> runners = {step_by_step, in_slices, in_slices};
    Watcher watchers[3];
    for (int k = 0; k < 3; ++k) {
        others.push_back(make(w, cart, bios));
        ASSERT_TRUE(others.back());
    }
    adamcore_set_exec_hook(others[1].get(), count_instruction, &watchers[1]);
    adamcore_set_bus_hook(others[1].get(), count_access, &watchers[1]);
    adamcore_set_bus_hook_kinds(others[2].get(), count_access, &watchers[2], ADAMCORE_BUS_WANT_MEM_WRITE);

    int changes = 0;
    for (int frame = 0; frame < w.frames; ++frame) {
        const Frame want = frame_of(fast.get(), fast_path(fast.get()));
        changes += want.changed;
        for (int k = 0; k < 3; ++k) {
            const Frame got = frame_of(others[k].get(), runners[k](others[k].get()));
            SCOPED_TRACE(std::string(k_ways[k]) + ", frame " + std::to_string(frame));
            ASSERT_EQ(got.changed, want.changed);
            ASSERT_TRUE(got.picture == want.picture) << "pictures differ";
            ASSERT_TRUE(regs_tuple(got.regs) == regs_tuple(want.regs))
                << "registers differ: PC " << got.regs.pc << " vs " << want.regs.pc << ", cycles " << got.regs.cycles
                << " vs " << want.regs.cycles;
            ASSERT_TRUE(got.sound == want.sound) << "sound differs";
        }
    }
    EXPECT_GT(changes, 0) << "the program should draw something";
    EXPECT_GT(watchers[1].instructions, 0u);
    EXPECT_GT(watchers[1].accesses, 0u);
    EXPECT_GT(watchers[2].accesses, 0u);
    EXPECT_LT(watchers[2].accesses, watchers[1].accesses) << "writes only";
}

std::string testdata(const char* file) { return std::string(VESSARO_TESTDATA_DIR) + "/" + file; }

TEST(WorkloadPaths, BusyCartridge) {
#ifdef VESSARO_HAVE_BUSY_CART
    run_workload({"busy", false, "", coleco_busy_cart, coleco_busy_cart_size, 300});
#else
    GTEST_SKIP() << "the busy cartridge's source (../shared/bench) was not found at build time";
#endif
}

TEST(WorkloadPaths, HaltedCartridge) {
    run_workload({"halted", false, "", bench_halt_cart, bench_halt_cart_size, 300});
}

TEST(WorkloadPaths, SpriteCartridge) {
    run_workload({"sprites", false, "", bench_sprite_cart, bench_sprite_cart_size, 300});
}

TEST(WorkloadPaths, CvbasicExample) {
    run_workload({"cvbasic", false, testdata("cartridges/cvbasic-example.rom"), nullptr, 0, 300});
}

TEST(WorkloadPaths, AdamWordProcessor) {
    run_workload({"adam-wp", true, "", nullptr, 0, 600});
}

}  // namespace

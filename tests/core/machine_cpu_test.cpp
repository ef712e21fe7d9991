// The plain frame loop runs the processor on the machine's own bus, with the
// interrupt check made only where its outcome can change and R and the
// T-state count kept aside in between. A bus hook makes the machine go through
// the bus callbacks and check before every instruction instead. Frame by
// frame, the two must leave exactly the same machine behind.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "machine_fixture.h"

// tests/core/guest/cpu_paths.asm, assembled by the build.
extern const unsigned char guest_cpu_paths[];
extern const unsigned guest_cpu_paths_size;

namespace {

using namespace mtest;

constexpr int k_frames = 40;
constexpr int k_samples_per_frame = 735;

// Cartridge hardware: a write anywhere selects a bank, which changes what the
// upper 16 KiB read. At 0x8010 a routine: LD A,(0x8123) / RET.
struct BankedCart {
    std::array<uint8_t, 32768> rom{};
    uint8_t bank = 0;

    BankedCart() {
        for (size_t k = 0; k < rom.size(); ++k) rom[k] = hash8(static_cast<uint32_t>(k));
        const uint8_t routine[] = {0x3A, 0x23, 0x81, 0xC9};
        std::memcpy(&rom[0x10], routine, sizeof routine);
    }
    static uint8_t read(void* ctx, uint16_t offset, int) {
        const BankedCart* c = static_cast<const BankedCart*>(ctx);
        return static_cast<uint8_t>(c->rom[offset & 0x7FFF] ^ (offset >= 0x4000 ? c->bank : 0));
    }
    static void write(void* ctx, uint16_t, uint8_t value) { static_cast<BankedCart*>(ctx)->bank = value; }
};

void ignore_access(void*, int, uint16_t, uint8_t) {}

auto regs_tuple(const adamcore_regs& r) {
    return std::tie(r.a, r.f, r.b, r.c, r.d, r.e, r.h, r.l, r.a_, r.f_, r.b_, r.c_, r.d_, r.e_, r.h_, r.l_, r.ix,
                    r.iy, r.sp, r.pc, r.wz, r.i, r.r, r.iff1, r.iff2, r.im, r.halted, r.cycles);
}

// What a frame leaves behind.
struct FrameState {
    int changed = 0;
    adamcore_regs regs{};
    std::array<uint8_t, ADAMCORE_CPU_AUX_SIZE> aux{};
    Snapshot ports;
    std::vector<uint8_t> ram, vram;
    std::vector<uint16_t> picture;
    std::vector<int16_t> sound;
};

FrameState run_frame(adamcore* m) {
    FrameState s;
    s.changed = adamcore_run_frame(m);
    s.regs = regs_of(m);
    adamcore_cpu_aux(m, s.aux.data());
    s.ports = snapshot(m);
    s.ram.resize(0x400);
    adamcore_peek_block(m, 0x6000, s.ram.data(), 0x400);
    const uint8_t* vram = adamcore_vdp_vram(m)->vram;
    s.vram.assign(vram, vram + 16384);
    const uint16_t* fb = adamcore_framebuffer(m, nullptr, nullptr);
    s.picture.assign(fb, fb + ADAMCORE_FRAME_WIDTH * ADAMCORE_FRAME_HEIGHT);
    s.sound.resize(k_samples_per_frame);
    adamcore_render_audio(m, s.sound.data(), k_samples_per_frame);
    return s;
}

MachinePtr make_machine(BankedCart* cart) {
    Images im = quiet_images();
    std::memcpy(im.os7.data(), guest_cpu_paths, guest_cpu_paths_size);
    adamcore_opts o = rom_opts(im, 1);
    o.sgm = 1;
    MachinePtr m = create(o);
    if (m && cart) {
        const adamcore_cart_ops ops{BankedCart::read, BankedCart::write, nullptr};
        adamcore_set_cart_ops(m.get(), &ops, cart);
    }
    return m;
}

TEST(MachineCpu, OwnBusLeavesWhatTheCallbacksLeave) {
    for (const bool handler : {false, true}) {
        SCOPED_TRACE(handler ? "cartridge handler installed" : "no cartridge");
        BankedCart fast_cart, hooked_cart;
        MachinePtr fast = make_machine(handler ? &fast_cart : nullptr);
        MachinePtr hooked = make_machine(handler ? &hooked_cart : nullptr);
        ASSERT_TRUE(fast && hooked);
        adamcore_set_bus_hook(hooked.get(), ignore_access, nullptr);

        for (int f = 0; f < k_frames; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            const FrameState want = run_frame(hooked.get());
            const FrameState got = run_frame(fast.get());
            const bool same_regs = regs_tuple(got.regs) == regs_tuple(want.regs);
            EXPECT_TRUE(same_regs) << "PC " << got.regs.pc << " vs " << want.regs.pc << ", R " << +got.regs.r
                                   << " vs " << +want.regs.r << ", cycles " << got.regs.cycles << " vs "
                                   << want.regs.cycles;
            EXPECT_EQ(got.changed, want.changed);
            EXPECT_EQ(got.aux, want.aux);
            EXPECT_TRUE(got.ports == want.ports);
            EXPECT_EQ(got.ram, want.ram);
            EXPECT_TRUE(got.vram == want.vram) << "video RAM differs";
            EXPECT_TRUE(got.picture == want.picture) << "pictures differ";
            EXPECT_TRUE(got.sound == want.sound) << "sound differs";
            if (!same_regs || got.ram != want.ram) break;  // later frames would only repeat it
        }
        EXPECT_EQ(fast_cart.bank, hooked_cart.bank);

        // The program went through what it is there for: the frame interrupt
        // once a frame, half of them raised by the control write, and many passes.
        const int nmis = adamcore_peek(fast.get(), 0x6000) | adamcore_peek(fast.get(), 0x6001) << 8;
        EXPECT_EQ(nmis, k_frames);
        EXPECT_LT(nmi_count(fast.get()), static_cast<uint64_t>(nmis));
        EXPECT_GT(adamcore_peek(fast.get(), 0x6003), k_frames);
        uint8_t r_samples[2];
        adamcore_peek_block(fast.get(), 0x6004, r_samples, 2);
        EXPECT_TRUE(r_samples[1] & 0x80) << "LD R,A kept bit 7";
        if (handler) {
            EXPECT_EQ(adamcore_peek(fast.get(), 0x61F2), hash8(0x123)) << "the cartridge's routine ran";
        }
    }
}

}  // namespace

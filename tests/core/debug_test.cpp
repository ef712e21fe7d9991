// Tests of the machine's debug interface: the resumable debug run (which must
// give exactly the frames of the plain frame loop however it is sliced),
// breakpoints, the execute and bus hooks, side-effect-free memory access,
// the per-line log of the video registers and the state getters.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "machine_fixture.h"

namespace {

using namespace mtest;

// std::tie builds tuples of references that compare field by field. Only the fields listed here
// take part, and cycles is one of them.
bool same_regs(const adamcore_regs& a, const adamcore_regs& b) {
    return std::tie(a.a, a.f, a.b, a.c, a.d, a.e, a.h, a.l, a.a_, a.f_, a.b_, a.c_, a.d_, a.e_, a.h_, a.l_, a.ix,
                    a.iy, a.sp, a.pc, a.wz, a.i, a.r, a.iff1, a.iff2, a.im, a.halted, a.cycles) ==
           std::tie(b.a, b.f, b.b, b.c, b.d, b.e, b.h, b.l, b.a_, b.f_, b.b_, b.c_, b.d_, b.e_, b.h_, b.l_, b.ix,
                    b.iy, b.sp, b.pc, b.wz, b.i, b.r, b.iff1, b.iff2, b.im, b.halted, b.cycles);
}

// Everything a frame leaves behind.
struct Outcome {
    // The return value of each run_frame call, one per frame, in order.
    std::vector<int> changed;
    // The first 256 * 212 pixels of the frame buffer.
    std::vector<uint16_t> frame;
    adamcore_regs regs{};
    std::array<uint8_t, ADAMCORE_CPU_AUX_SIZE> aux{};
    Snapshot state;
    // All 16 KiB of video RAM, and 0x400 bytes of RAM read from 0x6000.
    std::vector<uint8_t> vram, ram;
    uint64_t frames = 0;
};

Outcome outcome_of(adamcore* m, std::vector<int> changed) {
    Outcome o;
    o.changed = std::move(changed);
    const uint16_t* fb = adamcore_framebuffer(m, nullptr, nullptr);
    o.frame.assign(fb, fb + 256 * 212);
    o.regs = regs_of(m);
    adamcore_cpu_aux(m, o.aux.data());
    o.state = snapshot(m);
    const uint8_t* vram = adamcore_vdp_vram(m)->vram;
    o.vram.assign(vram, vram + 16384);
    o.ram.resize(0x400);
    adamcore_peek_block(m, 0x6000, o.ram.data(), 0x400);
    o.frames = frame_number(m);
    return o;
}

// Uses EXPECT rather than ASSERT, so every part that differs is reported in one failure.
void expect_same(const Outcome& got, const Outcome& want) {
    EXPECT_EQ(got.changed, want.changed);
    EXPECT_TRUE(got.frame == want.frame) << "frame buffers differ";
    EXPECT_TRUE(same_regs(got.regs, want.regs)) << "registers differ: PC " << got.regs.pc << " vs " << want.regs.pc
                                                << ", cycles " << got.regs.cycles << " vs " << want.regs.cycles;
    EXPECT_EQ(got.aux, want.aux);
    EXPECT_EQ(got.state, want.state);
    EXPECT_TRUE(got.vram == want.vram) << "video RAM differs";
    EXPECT_TRUE(got.ram == want.ram) << "RAM differs";
    EXPECT_EQ(got.frames, want.frames);
}

constexpr int k_frames = 4;

// Runs k_frames frames through `slice`, which makes one call and returns the
// run's result (0 when a frame ended; `changed` set then).
Outcome run_sliced(const std::function<int(adamcore*, int*)>& slice, const std::function<void(adamcore*)>& setup = {}) {
    // Each call makes a fresh machine from the same images, so every slicing starts from the same
    // state as the plain reference run.
    const Images im = demo_images(true);
    MachinePtr m = create(rom_opts(im, 1));
    EXPECT_TRUE(m);
    if (setup) setup(m.get());
    std::vector<int> changed;
    // The bound of 2,000,000 calls ends a slice function that never completes a frame, instead of
    // looping for ever.
    for (int calls = 0; static_cast<int>(changed.size()) < k_frames; ++calls) {
        if (calls > 2'000'000) {
            ADD_FAILURE() << "the frames never finished";
            break;
        }
        // c starts at -1, so any result other than FRAME_DONE that leaves it untouched fails the
        // check for 0.
        int c = -1;
        const int rc = slice(m.get(), &c);
        if (rc == ADAMCORE_RUN_FRAME_DONE) changed.push_back(c);
        else EXPECT_EQ(c, 0) << "changed_out is 0 unless a frame ended";
    }
    return outcome_of(m.get(), changed);
}

// Counts its calls in the int at user and returns 1 on every 37th. When a stopped run resumes, the
// hook is asked again about the same PC, now on call 38, so execution moves past it.
int stop_every_37th(void* user, adamcore*, uint16_t) { return ++*static_cast<int*>(user) % 37 == 0; }

TEST(DebugRun, SlicedFramesMatchPlainFrames) {
    const Images im = demo_images(true);
    MachinePtr plain = create(rom_opts(im, 1));
    ASSERT_TRUE(plain);
    std::vector<int> changed;
    for (int k = 0; k < k_frames; ++k) changed.push_back(adamcore_run_frame(plain.get()));
    const Outcome want = outcome_of(plain.get(), changed);
    // Three or more NMIs mean the comparison also covers frame interrupt handling.
    ASSERT_GE(nmi_count(plain.get()), 3u) << "the demo should take its frame interrupts";

    // A step count of 0 sets no step limit, so that run ends only at frame ends. The other counts
    // cut each frame at many different points.
    for (int n : {0, 1, 2, 7, 100, 4099}) {
        SCOPED_TRACE("slices of " + std::to_string(n) + " steps");
        expect_same(run_sliced([n](adamcore* m, int* c) {
            const int rc = adamcore_debug_run(m, n, 0, c);
            EXPECT_TRUE(rc == ADAMCORE_RUN_FRAME_DONE || rc == ADAMCORE_RUN_STEPS_DONE) << rc;
            return rc;
        }), want);
    }
    {
        SCOPED_TRACE("slices finished by adamcore_run_frame");
        expect_same(run_sliced([](adamcore* m, int* c) {
            // This expects every frame to need more than 3000 steps; otherwise the debug run would
            // end a frame that is never counted.
            EXPECT_EQ(adamcore_debug_run(m, 3000, 0, c), ADAMCORE_RUN_STEPS_DONE);
            *c = adamcore_run_frame(m);
            return ADAMCORE_RUN_FRAME_DONE;
        }), want);
    }
    {
        SCOPED_TRACE("breakpoints on every instruction of the program, stepped over");
        expect_same(run_sliced(
                        [](adamcore* m, int* c) {
                            // With use_bps 1 the run stops before an instruction that has a
                            // breakpoint. A single step with use_bps 0 then executes that
                            // instruction, since resuming with breakpoints on would stop again at
                            // once.
                            int rc = adamcore_debug_run(m, 0, 1, c);
                            if (rc == ADAMCORE_RUN_BREAKPOINT) rc = adamcore_debug_run(m, 1, 0, c);
                            return rc;
                        },
                        [](adamcore* m) {
                            // Sets breakpoints on every address from 0x0000 to 0x01FF.
                            for (uint16_t a = 0; a < 0x200; ++a) adamcore_bp_set(m, a);
                        }),
                    want);
    }
    {
        SCOPED_TRACE("execute hook stopping now and then");
        int calls = 0;
        expect_same(run_sliced([](adamcore* m, int* c) { return adamcore_debug_run(m, 0, 0, c); },
                               [&calls](adamcore* m) { adamcore_set_exec_hook(m, stop_every_37th, &calls); }),
                    want);
    }
}

// A ColecoVision looping at 0x0000 through LD A,(0x1234) (13 cycles) and
// JR 0 (12 cycles), with the video processor idle.
MachinePtr loop_machine() {
    Images im = quiet_images();
    const uint8_t loop[] = {0x3A, 0x34, 0x12, 0x18, 0xFB};
    im.put(im.os7, 0, loop, sizeof loop);
    return create(rom_opts(im, 1));
}

TEST(DebugRun, SingleStepsThroughTheEndOfTheFrame) {
    MachinePtr mp = loop_machine();
    ASSERT_TRUE(mp);
    adamcore* m = mp.get();
    int steps = 0;
    for (;;) {
        const adamcore_regs before = regs_of(m);
        // changed starts at 7, so a STEPS_DONE result must write 0 into it.
        int changed = 7;
        const int rc = adamcore_debug_run(m, 1, 0, &changed);
        const adamcore_regs after = regs_of(m);
        if (rc == ADAMCORE_RUN_FRAME_DONE) {
            // The last instruction reached the end of line 261 on the previous
            // call; this one only did the line's work and closed the frame.
            EXPECT_TRUE(same_regs(before, after)) << "nothing executed";
            EXPECT_GE(before.cycles, static_cast<uint64_t>(k_frame_cycles));
            // Display off: all backdrop, colour 1; the buffer started all zero.
            EXPECT_EQ(changed, adamcore_palette565(m)[1] != 0 ? 1 : 0);
            EXPECT_EQ(frame_number(m), 1u);
            EXPECT_EQ(beam_line(m), 0);
            EXPECT_EQ(adamcore_debug_beam_tstate(m), 0);
            break;
        }
        ASSERT_EQ(rc, ADAMCORE_RUN_STEPS_DONE);
        ASSERT_EQ(changed, 0);
        ++steps;
        // Each call must execute one instruction of the loop: 13 cycles for the load or 12 for the
        // jump.
        const uint64_t took = after.cycles - before.cycles;
        ASSERT_TRUE(took == 13 || took == 12) << "one instruction per call, took " << took;
        // The beam: the line in progress and the cycles since it began.
        const int line = beam_line(m);
        ASSERT_EQ(adamcore_debug_beam_tstate(m), static_cast<int>(after.cycles - 228u * static_cast<unsigned>(line)));
        ASSERT_LT(before.cycles, 228u * (static_cast<unsigned>(line) + 1)) << "the line ends after the instruction";
        ASSERT_LT(before.cycles, static_cast<uint64_t>(k_frame_cycles));
    }
    // Counts ceil(k_frame_cycles / 25) passes of the 25-cycle, two-instruction loop. It then
    // subtracts one, for the last pass's jump, which the test expects is not needed to reach the
    // frame end.
    EXPECT_EQ(steps, (k_frame_cycles + 24) / 25 * 2 - 1) << "instructions until the count reaches the frame's end";
}

TEST(DebugRun, StepCountAndBreakpoints) {
    MachinePtr mp = loop_machine();
    ASSERT_TRUE(mp);
    adamcore* m = mp.get();

    // Five steps run load, jump, load, jump, load: 13 + 12 + 13 + 12 + 13 = 63 cycles, leaving PC
    // at 0x0003.
    EXPECT_EQ(adamcore_debug_run(m, 5, 0, nullptr), ADAMCORE_RUN_STEPS_DONE);
    EXPECT_EQ(regs_of(m).cycles, 13u + 12 + 13 + 12 + 13);

    adamcore_bp_set(m, 0x0003);
    adamcore_bp_set(m, 0x0003);
    EXPECT_EQ(adamcore_bp_count(m), 1) << "the same address twice counts once";
    // PC already sits on the breakpoint, so the run stops without executing anything.
    EXPECT_EQ(adamcore_debug_run(m, 0, 1, nullptr), ADAMCORE_RUN_BREAKPOINT);
    EXPECT_EQ(regs_of(m).pc, 0x0003);
    EXPECT_EQ(regs_of(m).cycles, 63u) << "stopped before the instruction at the breakpoint";
    EXPECT_EQ(adamcore_debug_run(m, 0, 1, nullptr), ADAMCORE_RUN_BREAKPOINT) << "resuming on it stops at once";
    EXPECT_EQ(regs_of(m).cycles, 63u);
    EXPECT_EQ(adamcore_debug_run(m, 1, 0, nullptr), ADAMCORE_RUN_STEPS_DONE) << "use_bps 0 steps over it";
    EXPECT_EQ(regs_of(m).pc, 0x0000);
    EXPECT_EQ(adamcore_debug_run(m, 0, 1, nullptr), ADAMCORE_RUN_BREAKPOINT);
    // The step executed the jump, taking cycles to 75. The next run executes the load, 13 more,
    // and stops at 0x0003 at 88.
    EXPECT_EQ(regs_of(m).cycles, 63u + 12 + 13);

    adamcore_run_frame(m);  // finishes the frame, breakpoints or not
    EXPECT_EQ(frame_number(m), 1u);
    EXPECT_EQ(beam_line(m), 0);
    // The last instruction can overshoot the frame's end by less than the 13 cycles of the longest
    // one, hence the upper bound.
    EXPECT_GE(regs_of(m).cycles, static_cast<uint64_t>(k_frame_cycles));
    EXPECT_LT(regs_of(m).cycles, static_cast<uint64_t>(k_frame_cycles) + 13);

    // 0x4000 is not on the loop's path. Clearing an address twice, or clearing one that was never
    // set (0x1234), leaves the count at 1.
    adamcore_bp_set(m, 0x4000);
    EXPECT_EQ(adamcore_bp_count(m), 2);
    adamcore_bp_clear(m, 0x0003);
    adamcore_bp_clear(m, 0x0003);
    adamcore_bp_clear(m, 0x1234);
    EXPECT_EQ(adamcore_bp_count(m), 1);
    EXPECT_EQ(adamcore_debug_run(m, 0, 1, nullptr), ADAMCORE_RUN_FRAME_DONE) << "no breakpoint on the path";
    adamcore_bp_set(m, 0x0000);
    EXPECT_EQ(adamcore_debug_run(m, 0, 0, nullptr), ADAMCORE_RUN_FRAME_DONE) << "use_bps 0 ignores them";
    adamcore_bp_clear_all(m);
    EXPECT_EQ(adamcore_bp_count(m), 0);
    EXPECT_EQ(adamcore_debug_run(m, 0, 1, nullptr), ADAMCORE_RUN_FRAME_DONE);
}

// Holds the machine the hook must be passed, the PC at which it asks to stop, and every PC it was
// shown.
struct HookState {
    adamcore* m = nullptr;
    uint16_t stop_at = 0;
    std::vector<uint16_t> pcs;
};

// Called before each instruction with that instruction's PC. A nonzero return stops the run with
// ADAMCORE_RUN_HOOK_STOP.
int stop_at_pc(void* user, adamcore* m, uint16_t pc) {
    auto* h = static_cast<HookState*>(user);
    EXPECT_EQ(m, h->m);
    h->pcs.push_back(pc);
    return pc == h->stop_at;
}

TEST(DebugRun, ExecHookStops) {
    MachinePtr mp = loop_machine();
    ASSERT_TRUE(mp);
    adamcore* m = mp.get();
    HookState h{m, 0x0003, {}};
    adamcore_set_exec_hook(m, stop_at_pc, &h);
    EXPECT_EQ(adamcore_debug_run(m, 0, 0, nullptr), ADAMCORE_RUN_HOOK_STOP);
    EXPECT_EQ(regs_of(m).pc, 0x0003);
    // The hook passed 0x0000 and stopped at 0x0003, so only the 13-cycle load ran.
    EXPECT_EQ(regs_of(m).cycles, 13u);
    EXPECT_EQ(h.pcs, (std::vector<uint16_t>{0x0000, 0x0003}));
    EXPECT_EQ(adamcore_debug_run(m, 0, 0, nullptr), ADAMCORE_RUN_HOOK_STOP) << "asked again for the same PC";
    EXPECT_EQ(regs_of(m).cycles, 13u);

    adamcore_bp_set(m, 0x0003);
    EXPECT_EQ(adamcore_debug_run(m, 0, 1, nullptr), ADAMCORE_RUN_BREAKPOINT) << "the breakpoint is tested first";
    adamcore_bp_clear_all(m);

    // A null hook removes it even though the user pointer is not null, so no PC is logged
    // afterwards.
    adamcore_set_exec_hook(m, nullptr, &h);
    h.pcs.clear();
    EXPECT_EQ(adamcore_debug_run(m, 0, 0, nullptr), ADAMCORE_RUN_FRAME_DONE);
    EXPECT_TRUE(h.pcs.empty());
}

// ---------------------------------------------------------------------------
// Bus hook

struct BusEvent {
    // In these tests kinds 0 and 1 are memory reads and writes, and kinds 2 and 3 are port input
    // and output.
    int kind;
    uint16_t address;
    uint8_t value;
    uint8_t memory_then;  // what the address held when the hook ran
    bool operator==(const BusEvent&) const = default;
};

struct BusLog {
    adamcore* m = nullptr;
    std::vector<BusEvent> events;
    std::vector<BusEvent> take() {
        auto out = events;
        events.clear();
        return out;
    }
};

void log_bus(void* user, int kind, uint16_t address, uint8_t value) {
    auto* log = static_cast<BusLog*>(user);
    const bool mem = kind == ADAMCORE_BUS_MEM_READ || kind == ADAMCORE_BUS_MEM_WRITE;
    // memory_then is peeked while the hook runs, so for a write it still holds the old byte. Port
    // accesses store 0 instead.
    log->events.push_back({kind, address, value, mem ? adamcore_peek(log->m, address) : uint8_t{0}});
}

// gtest uses PrintTo to show BusEvent values in failure messages.
void PrintTo(const BusEvent& e, std::ostream* os) {
    *os << "{" << e.kind << ", 0x" << std::hex << e.address << ", 0x" << +e.value << ", 0x" << +e.memory_then << "}";
}

TEST(DebugBusHook, SeesEveryAccessWithItsKind) {
    const Images im = quiet_images();
    MachinePtr mp = create(rom_opts(im, 0));  // ADAM: probe at 0x1000 in the word processor
    ASSERT_TRUE(mp);
    adamcore* m = mp.get();
    Probe p(m, k_adam_probe);
    adamcore_poke(m, 0x8123, 0x3C);
    adamcore_poke(m, 0x8124, 0x3D);

    BusLog log{m, {}};
    adamcore_set_bus_hook(m, log_bus, &log);
    using R = BusEvent;
    // The byte the probe's out sequence fetches from 0x1000, as the expected log below shows.
    const uint8_t wp1000 = 0xED;
    EXPECT_EQ(p.read(0x8123), 0x3C);
    // Each probe access logs a fetch from the probe's code followed by the access itself.
    EXPECT_EQ(log.take(), (std::vector<R>{{0, 0x1004, 0x7E, 0x7E}, {0, 0x8123, 0x3C, 0x3C}}));
    p.write(0x8124, 0x99);
    EXPECT_EQ(log.take(), (std::vector<R>{{0, 0x1005, 0x77, 0x77}, {1, 0x8124, 0x99, 0x3D}}))
        << "a write is reported before it happens";
    EXPECT_EQ(adamcore_peek(m, 0x8124), 0x99);
    p.out(0x10, 0x42, 0x77);
    // The third argument of out supplies the high byte of the port address: port 0x10 with 0x77
    // appears as 0x7710.
    EXPECT_EQ(log.take(), (std::vector<R>{{0, 0x1000, wp1000, wp1000}, {0, 0x1001, 0x79, 0x79}, {3, 0x7710, 0x42, 0}}));
    EXPECT_EQ(p.in(0xFC, 0x12), 0xFF);
    EXPECT_EQ(log.take(), (std::vector<R>{{0, 0x1002, 0xED, 0xED}, {0, 0x1003, 0x78, 0x78}, {2, 0x12FC, 0xFF, 0}}));

    adamcore_peek(m, 0x8123);
    adamcore_poke(m, 0x8123, 0x01);
    EXPECT_TRUE(log.take().empty()) << "peek and poke are not bus accesses";

    adamcore_run_frame(m);
    EXPECT_GT(log.events.size(), 4000u) << "the plain frame loop goes through the hook too";
    log.events.clear();

    // An NMI's pushes show as writes below SP.
    adamcore_regs r = regs_of(m);
    r.sp = 0x9000;
    adamcore_set_regs(m, &r);
    p.vdp_reg(1, 0x20);
    p.run_to_line(193);
    bool pushed = false;
    for (const BusEvent& e : log.events) pushed |= e.kind == 1 && (e.address == 0x8FFF || e.address == 0x8FFE);
    EXPECT_TRUE(pushed);
}

TEST(DebugBusHook, ReplaceAndRemove) {
    const Images im = quiet_images();
    MachinePtr mp = create(rom_opts(im, 0));
    ASSERT_TRUE(mp);
    adamcore* m = mp.get();
    Probe p(m, k_adam_probe);
    BusLog first{m, {}}, second{m, {}};
    adamcore_set_bus_hook(m, log_bus, &first);
    // The second install replaces the first, so a read shows 2 events (fetch and access) in
    // `second` and none in `first`.
    adamcore_set_bus_hook(m, log_bus, &second);
    p.read(0x8000);
    EXPECT_TRUE(first.events.empty());
    EXPECT_EQ(second.events.size(), 2u);

    adamcore_set_bus_hook(m, nullptr, nullptr);
    second.events.clear();
    // The saved callbacks are the machine's own, not the wrappers: everything
    // still works with no hook.
    p.write(0x8000, 0x5A);
    EXPECT_EQ(p.read(0x8000), 0x5A);
    p.out(0x7F, 0x08);
    // The value written to port 0x7F reads back from port 0x60.
    EXPECT_EQ(p.in(0x60), 0x08);
    adamcore_run_frame(m);
    EXPECT_TRUE(first.events.empty());
    EXPECT_TRUE(second.events.empty());
    adamcore_set_bus_hook(m, nullptr, nullptr);  // removing twice is harmless
    // Under mem_ctl 0x08 the upper half is expansion RAM, which reads 0x00 here.
    EXPECT_EQ(p.read(0x8000), 0x00) << "expansion RAM above";

    adamcore_set_bus_hook(m, log_bus, &first);
    p.read(0x8000);
    EXPECT_EQ(first.events.size(), 2u) << "a hook can be installed again";
}

// ---------------------------------------------------------------------------
// Peek and poke

TEST(DebugMemory, PeekAndPokeFollowTheMapWithoutSideEffects) {
    const Images im = pattern_images();
    {
        SCOPED_TRACE("ColecoVision");
        MachinePtr mp = create_with_cart(im, rom_opts(im, 1));
        ASSERT_TRUE(mp);
        adamcore* m = mp.get();
        adamcore_poke(m, 0x0100, 0x00);
        EXPECT_EQ(adamcore_peek(m, 0x0100), im.os7[0x100]) << "OS7 ignores pokes";
        adamcore_poke(m, 0x2000, 0x00);
        EXPECT_EQ(adamcore_peek(m, 0x2000), 0xFF) << "open bus";
        adamcore_poke(m, 0x6400, 0x12);
        // A poke at 0x6400 lands in the 1 KiB RAM that 0x6000 also shows.
        EXPECT_EQ(adamcore_peek(m, 0x6000), 0x12) << "the 1 KiB RAM's mirror";
        adamcore_poke(m, 0x8000, 0x00);
        EXPECT_EQ(adamcore_peek(m, 0x8000), im.cart[0]) << "cartridge";
        uint8_t block[4];
        // The 4-byte block starting at 0xFFFE covers 0xFFFE, 0xFFFF, 0x0000 and 0x0001.
        adamcore_peek_block(m, 0xFFFE, block, 4);
        EXPECT_EQ(block[0], im.cart[0x7FFE]);
        EXPECT_EQ(block[1], im.cart[0x7FFF]);
        EXPECT_EQ(block[2], im.os7[0]) << "wraps at 64 KiB";
        EXPECT_EQ(block[3], im.os7[1]);
    }
    {
        SCOPED_TRACE("ADAM upper half");
        MachinePtr mp = create_with_cart(im, rom_opts(im, 0));
        ASSERT_TRUE(mp);
        adamcore* m = mp.get();
        Probe p(m, k_adam_probe);
        adamcore_poke(m, 0x0100, 0x00);
        EXPECT_EQ(adamcore_peek(m, 0x0100), im.wp[0x100]) << "the word processor ignores pokes";
        // Each poke goes to whichever memory the current mem_ctl maps at 0x9000. Switching back
        // later shows that the two RAM values were kept apart.
        adamcore_poke(m, 0x9000, 0x01);  // internal RAM
        p.out(0x7F, 0x08);
        adamcore_poke(m, 0x9000, 0x02);  // expansion RAM
        p.out(0x7F, 0x04);
        adamcore_poke(m, 0x9000, 0x03);  // empty socket: ignored
        EXPECT_EQ(adamcore_peek(m, 0x9000), 0xFF);
        p.out(0x7F, 0x0C);
        adamcore_poke(m, 0x9000, 0x04);  // cartridge: ignored
        EXPECT_EQ(adamcore_peek(m, 0x9000), im.cart[0x1000]);
        p.out(0x7F, 0x00);
        EXPECT_EQ(adamcore_peek(m, 0x9000), 0x01);
        p.out(0x7F, 0x08);
        EXPECT_EQ(adamcore_peek(m, 0x9000), 0x02);
    }
}

// ---------------------------------------------------------------------------
// Line log

TEST(DebugLineLog, RecordsEachLineUntilSwitchedOff) {
    const Images im = demo_images(true);
    MachinePtr mp = create(rom_opts(im, 1));
    ASSERT_TRUE(mp);
    adamcore* m = mp.get();
    adamcore_run_frame(m);
    uint8_t regs[8];
    uint8_t status = 0;
    uint64_t frame = 0;
    // Lookups return 0 until capture has been switched on and a frame has run.
    EXPECT_EQ(adamcore_vdp_line_regs(m, 10, regs, &status, &frame), 0) << "not logged yet";

    adamcore_vdp_line_capture_enable(m, 1);
    adamcore_run_frame(m);
    for (int line = 0; line < 262; ++line) {
        ASSERT_EQ(adamcore_vdp_line_regs(m, line, regs, &status, &frame), 1) << line;
        // After the first run_frame, frame_number is 1, so the frame being logged is recorded as
        // 2.
        EXPECT_EQ(frame, 2u) << "frame number + 1 of the frame being run";
        EXPECT_EQ(regs[1], 0xE0);
        EXPECT_EQ(regs[2], 0x06);
    }
    // Lines outside 0..261 are rejected with 0.
    EXPECT_EQ(adamcore_vdp_line_regs(m, 262, regs, &status, &frame), 0);
    EXPECT_EQ(adamcore_vdp_line_regs(m, -1, regs, &status, &frame), 0);
    EXPECT_EQ(adamcore_vdp_line_regs(m, 5, nullptr, nullptr, nullptr), 1) << "outputs are optional";

    // A debug frame stopped at line 100 has logged lines 0-99 of the new frame only.
    adamcore_set_exec_hook(m, [](void*, adamcore* mm, uint16_t) { return beam_line(mm) == 100 ? 1 : 0; }, nullptr);
    ASSERT_EQ(adamcore_debug_run(m, 0, 0, nullptr), ADAMCORE_RUN_HOOK_STOP);
    adamcore_set_exec_hook(m, nullptr, nullptr);
    adamcore_vdp_line_regs(m, 99, regs, &status, &frame);
    EXPECT_EQ(frame, 3u);
    adamcore_vdp_line_regs(m, 100, regs, &status, &frame);
    EXPECT_EQ(frame, 2u) << "keeps its entry from the frame before";

    adamcore_vdp_line_capture_enable(m, 0);
    // Switching capture off makes every line report 0 at once, and a later frame logs nothing.
    for (int line = 0; line < 262; ++line) ASSERT_EQ(adamcore_vdp_line_regs(m, line, regs, &status, &frame), 0);
    adamcore_run_frame(m);
    EXPECT_EQ(adamcore_vdp_line_regs(m, 0, regs, &status, &frame), 0);
}

TEST(DebugLineLog, StatusShowsTheFrameFlagFromLine192) {
    const Images im = demo_images(false);  // nobody reads the status
    MachinePtr mp = create(rom_opts(im, 1));
    ASSERT_TRUE(mp);
    adamcore* m = mp.get();
    adamcore_vdp_line_capture_enable(m, 1);
    adamcore_run_frame(m);
    uint8_t status = 0;
    adamcore_vdp_line_regs(m, 191, nullptr, &status, nullptr);
    EXPECT_EQ(status & 0x80, 0);
    adamcore_vdp_line_regs(m, 192, nullptr, &status, nullptr);
    EXPECT_EQ(status & 0x80, 0x80);
}

// ---------------------------------------------------------------------------
// Registers and getters

TEST(DebugState, RegistersRoundTripExceptCycles) {
    MachinePtr mp = loop_machine();
    ASSERT_TRUE(mp);
    adamcore* m = mp.get();
    adamcore_run_frame(m);
    const uint64_t cycles = regs_of(m).cycles;
    adamcore_regs in{};
    uint8_t* bytes[] = {&in.a, &in.f, &in.b, &in.c, &in.d, &in.e, &in.h, &in.l,
                        &in.a_, &in.f_, &in.b_, &in.c_, &in.d_, &in.e_, &in.h_, &in.l_};
    // Fills the 16 byte registers with 0x11, 0x22, …, 0xFF, and 0x110 truncated to 0x10, so every
    // register holds a different value.
    for (int k = 0; k < 16; ++k) *bytes[k] = static_cast<uint8_t>(0x11 * (k + 1));
    in.ix = 0x1234;
    in.iy = 0x2345;
    in.sp = 0x3456;
    in.pc = 0x0003;
    in.wz = 0x5678;
    in.i = 0x9A;
    in.r = 0xBC;
    in.iff1 = 1;
    in.iff2 = 1;
    in.im = 2;
    in.halted = 1;
    in.cycles = 12345;
    adamcore_set_regs(m, &in);
    adamcore_regs out = regs_of(m);
    // adamcore_set_regs leaves cycles as they were. The given 12345 is ignored, and the frame's
    // count remains.
    EXPECT_EQ(out.cycles, cycles);
    out.cycles = in.cycles;
    EXPECT_TRUE(same_regs(out, in));
}

TEST(DebugState, Getters) {
    const Images im = quiet_images();
    adamcore_opts o = rom_opts(im, 1);
    o.sgm = 1;
    MachinePtr mp = create_with_cart(im, o);
    ASSERT_TRUE(mp);
    adamcore* m = mp.get();
    Probe p(m, k_coleco_probe);

    adamcore_get_machine_state(m, nullptr, nullptr, nullptr);  // every output optional
    adamcore_vdp_state(m, nullptr, nullptr, nullptr);
    adamcore_controller_state(m, nullptr, nullptr);

    p.out(0x3F, 0x81);
    uint8_t an = 0;
    adamcore_get_machine_state(m, nullptr, &an, nullptr);
    // The value written to port 0x3F comes back through the second output of
    // adamcore_get_machine_state.
    EXPECT_EQ(an, 0x81);

    for (int k = 0; k < 8; ++k) p.vdp_reg(k, static_cast<uint8_t>(0x40 + k));  // R1 0x41: IE off
    uint8_t regs[8];
    adamcore_vdp_state(m, regs, nullptr, nullptr);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(regs[k], 0x40 + k);
    p.out(0xBF, 0x34);
    // Control byte 0x52 carries bit 0x40, which marks a write setup for address 0x1234. The data
    // byte then lands at 0x1234 and advances the address to 0x1235.
    p.out(0xBF, 0x52);  // write address 0x1234
    p.out(0xBE, 0xAB);
    uint16_t addr = 0;
    adamcore_vdp_state(m, nullptr, nullptr, &addr);
    EXPECT_EQ(addr, 0x1235);
    EXPECT_EQ(adamcore_vdp_vram(m)->vram[0x1234], 0xAB);
    p.out(0xBF, 0x34);
    // Without bit 0x40 this sets up a read of 0x1234, and the read-ahead fetches the 0xAB stored
    // above.
    p.out(0xBF, 0x12);  // read address 0x1234: the byte is fetched ahead
    p.out(0xBF, 0x77);  // half of the next pair
    // The latch state packs the waiting half pair (0x77) in bits 0-7, its pending flag in bit 8
    // and the read-ahead byte (0xAB) in bits 16-23.
    EXPECT_EQ(adamcore_vdp_latch_state(m), 0x77u | 1u << 8 | 0xABu << 16);

    p.out(0x50, 0x03);
    p.out(0x51, 0x0E);
    p.out(0x53, 0x01);
    p.out(0x7F, 0x0D);  // bit 1 clear: lower RAM on
    uint8_t sgm[ADAMCORE_SGM_STATE_SIZE];
    adamcore_sgm_state(m, sgm);
    EXPECT_EQ(sgm[0], 1);
    EXPECT_EQ(sgm[1], 1);
    EXPECT_EQ(sgm[2], 1);
    EXPECT_EQ(sgm[3], 3);
    // After 0x03 is written to port 0x50 and 0x0E to port 0x51, sgm[3] holds 3 and sgm[4 + 3]
    // holds 0x0E.
    EXPECT_EQ(sgm[4 + 3], 0x0E);
    p.out(0x7F, 0x02);
    adamcore_sgm_state(m, sgm);
    // sgm[2] follows bit 1 of mem_ctl: clear under 0x0D gives 1, set under 0x02 gives 0.
    EXPECT_EQ(sgm[2], 0);

    adamcore_set_joystick(m, 1, 0x2222);
    p.out(0x80, 0);
    uint16_t words[2];
    uint8_t mode = 9;
    // Joystick 1's word is read back in words[1], and after the write to port 0x80 the mode reads
    // 0.
    adamcore_controller_state(m, words, &mode);
    EXPECT_EQ(words[1], 0x2222);
    EXPECT_EQ(mode, 0);

    // cpu_aux: the pending NMI and the frame NMI count.
    p.in(0xBF);  // drops the half pair
    p.vdp_reg(1, 0x20);
    p.park();
    adamcore_run_frame(m);
    EXPECT_EQ(nmi_count(m), 1u);
    p.run_to_line(10);
    uint8_t aux[ADAMCORE_CPU_AUX_SIZE];
    adamcore_cpu_aux(m, aux);
    // aux[3] is 0 once the pending NMI has been taken.
    EXPECT_EQ(aux[3], 0) << "taken";
    p.in(0xBF);
    p.run_to_line(193);
    EXPECT_EQ(nmi_count(m), 2u);
    EXPECT_EQ(beam_line(m), 193);
}

}  // namespace

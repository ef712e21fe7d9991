// Tests of the frame loop and resets: frame and line timing, the frame NMI,
// how the picture is assembled (active lines, borders, palette), the changed
// flag, sound handed to the mixer, and what a computer or game reset
// restores and keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "testdata_path.h"

namespace {

using namespace mtest;

constexpr int W = 256;
constexpr int H = 212;

uint16_t pixel(adamcore* m, int row, int x) { return adamcore_framebuffer(m, nullptr, nullptr)[row * W + x]; }

TEST(MachineFrame, FramesAre262LinesOf228Cycles) {
    // LD A,(0x1234) (13 cycles); JR back (12): instructions rarely end on a line's edge.
    Images im = quiet_images();
    const uint8_t loop[] = {0x3A, 0x34, 0x12, 0x18, 0xFB};
    im.put(im.os7, 0, loop, sizeof loop);
    MachinePtr m = create(rom_opts(im, 1));
    ASSERT_TRUE(m);
    ASSERT_EQ(regs_of(m.get()).cycles, 0u);
    for (uint64_t k = 1; k <= 8; ++k) {
        adamcore_run_frame(m.get());
        const uint64_t cycles = regs_of(m.get()).cycles;
        // Every line's target counts from the frame's start, so an overrun
        // shortens the next line and never accumulates.
        EXPECT_GE(cycles, k * k_frame_cycles) << "frame " << k;
        EXPECT_LT(cycles, k * k_frame_cycles + 13) << "frame " << k;
        EXPECT_EQ(frame_number(m.get()), k);
    }
}

TEST(MachineFrame, StillPictureRowsBordersAndPalette) {
    const Images im = demo_images(false);
    MachinePtr m = create(rom_opts(im, 1));
    ASSERT_TRUE(m);
    int w = 0, h = 0;
    ASSERT_NE(adamcore_framebuffer(m.get(), &w, &h), nullptr);
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);

    EXPECT_EQ(adamcore_run_frame(m.get()), 1) << "the first picture differs from the empty one";
    int frames = 1;
    while (adamcore_run_frame(m.get()) != 0 && frames < 5) ++frames;
    ASSERT_LT(frames, 5) << "the still picture never settled";
    EXPECT_EQ(adamcore_run_frame(m.get()), 0);

    const uint16_t* pal = adamcore_palette565(m.get());
    ASSERT_NE(pal[4], pal[15]);
    // The solid character sits at row 5, column 7: lines 40-47, x 56-63,
    // which are frame rows 50-57 below the 10-row top border.
    for (int row = 0; row < H; ++row) {
        for (int x = 0; x < W; ++x) {
            const bool tile = row >= 50 && row <= 57 && x >= 56 && x <= 63;
            ASSERT_EQ(pixel(m.get(), row, x), tile ? pal[15] : pal[4]) << "row " << row << " x " << x;
        }
    }
}

TEST(MachineFrame, ChangedFlagFollowsThePicture) {
    const Images im = demo_images(false);
    MachinePtr m = create_with_cart(im, rom_opts(im, 1));
    ASSERT_TRUE(m);
    for (int k = 0; k < 4; ++k) adamcore_run_frame(m.get());
    ASSERT_EQ(adamcore_run_frame(m.get()), 0);

    Probe p(m.get(), k_coleco_probe);
    p.vdp_reg(7, 0x06);  // a new backdrop colour
    p.park();
    EXPECT_EQ(adamcore_run_frame(m.get()), 1);
    EXPECT_EQ(adamcore_run_frame(m.get()), 0);
    EXPECT_EQ(pixel(m.get(), 0, 0), adamcore_palette565(m.get())[6]);
}

TEST(MachineFrame, LinesDrawnAtTheirEndBordersAtFrameEnd) {
    // Display off: every active line is drawn in the backdrop colour. The
    // backdrop changes early in line 100, so lines 0-99 keep the old colour,
    // lines 100-191 and both borders show the new one.
    const Images im = quiet_images();
    MachinePtr m = create_with_cart(im, rom_opts(im, 1));
    ASSERT_TRUE(m);
    Probe p(m.get(), k_coleco_probe);
    p.vdp_reg(7, 0x04);
    p.park();
    adamcore_run_frame(m.get());

    p.run_to_line(100);
    p.vdp_reg(7, 0x0C);
    ASSERT_EQ(beam_line(m.get()), 100);
    p.park();
    EXPECT_EQ(adamcore_run_frame(m.get()), 1) << "finishes the frame the debug run left";
    const uint16_t* pal = adamcore_palette565(m.get());
    ASSERT_NE(pal[4], pal[12]);
    for (int row = 0; row < H; ++row) {
        const bool old_colour = row >= 10 && row < 110;
        for (int x = 0; x < W; x += 17) ASSERT_EQ(pixel(m.get(), row, x), old_colour ? pal[4] : pal[12]) << "row " << row;
    }
}

TEST(MachineFrame, PaletteOptionChoosesTheColours) {
    const Images im = demo_images(false);
    adamcore_opts o = rom_opts(im, 1);
    MachinePtr normal = create(o);
    o.palette = 1;  // greyscale
    MachinePtr grey = create(o);
    ASSERT_TRUE(normal && grey);
    EXPECT_EQ(adamcore_palette565(normal.get())[0], 0);
    bool differ = false;
    for (int k = 1; k < 16; ++k) differ |= adamcore_palette565(normal.get())[k] != adamcore_palette565(grey.get())[k];
    EXPECT_TRUE(differ);
    for (int k = 0; k < 3; ++k) adamcore_run_frame(grey.get());
    EXPECT_EQ(pixel(grey.get(), 0, 0), adamcore_palette565(grey.get())[4]);
}

// ---------------------------------------------------------------------------
// The frame interrupt

struct NmiSeen {
    adamcore* m;
    std::vector<int> lines, tstates;
};

int record_nmi_entry(void* user, adamcore* m, uint16_t pc) {
    auto* seen = static_cast<NmiSeen*>(user);
    EXPECT_EQ(m, seen->m);
    if (pc == 0x0066) {
        seen->lines.push_back(beam_line(m));
        seen->tstates.push_back(adamcore_debug_beam_tstate(m));
    }
    return 0;
}

TEST(MachineFrame, NmiAtLine192OncePerFrameWhenEnabled) {
    const Images im = demo_images(true);
    MachinePtr m = create(rom_opts(im, 1));
    ASSERT_TRUE(m);
    adamcore* mm = m.get();
    for (int k = 0; k < 2; ++k) adamcore_run_frame(mm);  // past the set-up
    const uint64_t nmis = nmi_count(mm);
    const uint8_t counted = adamcore_peek(mm, 0x6000);
    EXPECT_GE(nmis, 1u);
    for (int k = 0; k < 5; ++k) adamcore_run_frame(mm);
    EXPECT_EQ(nmi_count(mm), nmis + 5);
    EXPECT_EQ(adamcore_peek(mm, 0x6000), static_cast<uint8_t>(counted + 5)) << "the guest's handler ran once a frame";

    NmiSeen seen{mm, {}, {}};
    adamcore_set_exec_hook(mm, record_nmi_entry, &seen);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(adamcore_debug_run(mm, 0, 0, nullptr), ADAMCORE_RUN_FRAME_DONE);
    adamcore_set_exec_hook(mm, nullptr, nullptr);
    ASSERT_EQ(seen.lines.size(), 3u);
    for (size_t k = 0; k < seen.lines.size(); ++k) {
        EXPECT_EQ(seen.lines[k], 192);
        // Raised at the line's start, taken after the instruction under way
        // (at most 13 cycles here) plus the 11 cycles of the acceptance.
        EXPECT_GE(seen.tstates[k], 11);
        EXPECT_LT(seen.tstates[k], 11 + 13);
    }
}

TEST(MachineFrame, NoNmiWithInterruptsOffOrFlagNotAcknowledged) {
    {
        SCOPED_TRACE("interrupts off: the flag is set, no NMI");
        const Images im = demo_images(false);
        MachinePtr m = create(rom_opts(im, 1));
        ASSERT_TRUE(m);
        for (int k = 0; k < 3; ++k) adamcore_run_frame(m.get());
        uint8_t status = 0;
        adamcore_vdp_state(m.get(), nullptr, &status, nullptr);
        EXPECT_EQ(status & 0x80, 0x80);
        EXPECT_EQ(nmi_count(m.get()), 0u);
    }
    {
        SCOPED_TRACE("flag never read: one NMI, the output stays high");
        const Images im = quiet_images();  // the handler at 0x0066 just loops
        MachinePtr m = create_with_cart(im, rom_opts(im, 1));
        ASSERT_TRUE(m);
        Probe p(m.get(), k_coleco_probe);
        p.vdp_reg(1, 0x20);
        p.park();
        for (int k = 0; k < 4; ++k) adamcore_run_frame(m.get());
        EXPECT_EQ(nmi_count(m.get()), 1u);
        EXPECT_EQ(regs_of(m.get()).pc, 0x0066);
    }
}

// Sign changes of the rendered tone over `count` samples.
int crossings(adamcore* m, int count) {
    std::vector<int16_t> buf(static_cast<size_t>(count), 0);
    EXPECT_EQ(adamcore_render_audio(m, buf.data(), count), count);
    int n = 0;
    for (size_t k = 1; k < buf.size(); ++k) n += (buf[k] < 0) != (buf[k - 1] < 0);
    return n;
}

TEST(MachineFrame, SoundWrittenDuringAFrameIsRendered) {
    // Tone 0 at period 0x40 (1 748 Hz), full volume: about 80 sign changes in
    // 1 000 samples at 44 100 Hz, twice as many at 22 050 Hz.
    const Images im = quiet_images();
    for (int rate : {0, 44100, 22050}) {
        SCOPED_TRACE(rate);
        adamcore_opts o = rom_opts(im, 1);
        o.sample_rate = rate;
        MachinePtr m = create_with_cart(im, o);
        ASSERT_TRUE(m);
        Probe p(m.get(), k_coleco_probe);
        for (uint8_t v : {0x80, 0x04, 0x90}) p.out(0xFF, v);
        p.park();
        for (int k = 0; k < 2; ++k) adamcore_run_frame(m.get());
        const int want = rate == 22050 ? 160 : 80;
        EXPECT_NEAR(crossings(m.get(), 1000), want, 4);
    }
}

TEST(MachineFrame, SoundIsPublishedAtTheEndOfEachFrame) {
    // The tone plays for ten frames, then is silenced for ten. A renderer that
    // starts only now is more than 200 ms behind what was published, so it
    // catches up to 50 ms behind the end: past the silencing write.
    const Images im = quiet_images();
    MachinePtr m = create_with_cart(im, rom_opts(im, 1));
    ASSERT_TRUE(m);
    Probe p(m.get(), k_coleco_probe);
    for (uint8_t v : {0x80, 0x04, 0x90}) p.out(0xFF, v);
    p.park();
    for (int k = 0; k < 10; ++k) adamcore_run_frame(m.get());
    p.out(0xFF, 0x9F);
    p.park();
    for (int k = 0; k < 10; ++k) adamcore_run_frame(m.get());
    EXPECT_EQ(crossings(m.get(), 1000), 0);
}

// A real cartridge: a small program compiled by an outside BASIC compiler. It
// needs a system ROM only to start it and to pass the NMI on to its vector.
TEST(MachineFrame, RunsSampleCartridge) {
    const std::string path = vessaro_testdata_dir() + "/cartridges/cvbasic-example.rom";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "test data not found: " << path;
    Images im;
    const uint8_t boot[] = {0x2A, 0x0A, 0x80, 0xE9};  // LD HL,(0x800A); JP (HL)
    const uint8_t nmi[] = {0xC3, 0x21, 0x80};         // JP 0x8021
    im.put(im.os7, 0x0000, boot, sizeof boot);
    im.put(im.os7, 0x0066, nmi, sizeof nmi);
    adamcore_opts o = rom_opts(im, 1);
    o.cart_path = path.c_str();
    MachinePtr m = create(o);
    ASSERT_TRUE(m);
    for (int k = 0; k < 30; ++k) adamcore_run_frame(m.get());
    EXPECT_GE(nmi_count(m.get()), 25u);

    // Its three 16x16 sprites, at x 120: colour 10 drawn on lines 176-190
    // (bitmap rows 1-15), colour 8 on lines 40-54 and 94-101.
    const uint16_t* pal = adamcore_palette565(m.get());
    struct Box {
        int top = 999, bottom = -1, left = 999, right = -1;
        void add(int line, int x) {
            top = std::min(top, line), bottom = std::max(bottom, line);
            left = std::min(left, x), right = std::max(right, x);
        }
    } yellow, red_top, red_mid, red_other;
    for (int line = 0; line < 192; ++line) {
        for (int x = 0; x < W; ++x) {
            const uint16_t c = pixel(m.get(), 10 + line, x);
            if (c == pal[10]) yellow.add(line, x);
            if (c != pal[8]) continue;
            if (line >= 40 && line <= 54) red_top.add(line, x);
            else if (line >= 94 && line <= 101) red_mid.add(line, x);
            else red_other.add(line, x);
        }
    }
    EXPECT_EQ(yellow.top, 176);
    EXPECT_EQ(yellow.bottom, 190);
    EXPECT_EQ(yellow.left, 120);
    EXPECT_EQ(yellow.right, 135);
    EXPECT_EQ(red_top.top, 40);
    EXPECT_EQ(red_top.bottom, 54);
    EXPECT_EQ(red_top.left, 120);
    EXPECT_EQ(red_top.right, 135);
    EXPECT_EQ(red_mid.top, 94);
    EXPECT_EQ(red_mid.bottom, 101);
    EXPECT_EQ(red_mid.left, 123);
    EXPECT_EQ(red_mid.right, 132);
    EXPECT_EQ(red_other.bottom, -1) << "no other colour-8 pixels";
}

// ---------------------------------------------------------------------------
// Resets

TEST(MachineReset, ComputerOrGameResetInEitherMode) {
    struct Case {
        int coleco, game;
        uint8_t mem_ctl;
    };
    for (const Case& c : {Case{0, 0, 0x00}, Case{0, 1, 0x0F}, Case{1, 0, 0x00}, Case{1, 1, 0x0F}}) {
        SCOPED_TRACE(std::string(c.coleco ? "ColecoVision" : "ADAM") + (c.game ? ", game reset" : ", computer reset"));
        const Images im = quiet_images();
        MachinePtr m = create(rom_opts(im, c.coleco));
        ASSERT_TRUE(m);
        int game = -1;
        adamcore_get_machine_state(m.get(), nullptr, nullptr, &game);
        EXPECT_EQ(game, c.coleco) << "a console boots as a game, an ADAM as a computer";
        adamcore_run_frame(m.get());
        adamcore_request_reset(m.get(), c.game ? 7 : 0);
        adamcore_run_frame(m.get());  // applied at the frame's start
        uint8_t ctl = 0xEE;
        adamcore_get_machine_state(m.get(), &ctl, nullptr, &game);
        EXPECT_EQ(ctl, c.mem_ctl);
        EXPECT_EQ(game, c.game);
        EXPECT_EQ(regs_of(m.get()).pc, 0x0000) << "restarted at 0 (where a loop waits)";
    }
}

TEST(MachineReset, MidFrameRequestWaitsForTheNextFrame) {
    const Images im = quiet_images();
    adamcore_opts o = rom_opts(im, 1);
    o.sgm = 1;
    MachinePtr mp = create_with_cart(im, o);
    ASSERT_TRUE(mp);
    adamcore* m = mp.get();
    Probe p(m, k_coleco_probe);

    // State a reset restores...
    p.out(0x3F, 0x03);
    p.out(0x53, 0x01);
    p.out(0x7F, 0x00);
    p.out(0x50, 0x05);
    p.out(0x51, 0x0A);
    p.out(0x80, 0x00);
    p.vdp_reg(7, 0x0C);
    p.out(0xBF, 0x00);
    p.out(0xBF, 0x40);
    p.out(0xBE, 0x77);
    // ...and state it keeps.
    p.write(0x6000, 0x66);
    p.out(0xFF, 0x9A);
    adamcore_inject_key(m, 'A');
    adamcore_set_joystick(m, 0, 0x1234);
    const Snapshot before = snapshot(m);

    p.run_to_line(50);
    const adamcore_regs regs_before = regs_of(m);
    adamcore_request_reset(m, 0);
    EXPECT_EQ(snapshot(m), before);
    EXPECT_EQ(adamcore_debug_run(m, 0, 0, nullptr), ADAMCORE_RUN_FRAME_DONE);
    Snapshot frame_done = before;
    frame_done.vdp_status |= 0x80;  // line 192 went by
    EXPECT_EQ(snapshot(m), frame_done) << "finishing the frame in progress does not apply the reset";
    EXPECT_EQ(regs_of(m).pc, regs_before.pc);
    const uint64_t frame_end = regs_of(m).cycles;

    EXPECT_EQ(adamcore_debug_run(m, 1, 0, nullptr), ADAMCORE_RUN_STEPS_DONE);
    const Snapshot after = snapshot(m);
    Snapshot want = before;
    want.mem_ctl = 0x00;
    want.an_ctl = 0;
    want.game = 0;
    want.mode = 1;
    want.sgm = {};
    want.sgm[0] = 1;  // still a console with an SGM
    want.vdp_regs = {};
    want.vdp_status = 0;
    want.vdp_addr = 0;
    want.vdp_latch = 0;
    EXPECT_EQ(after, want) << "the sound model and the controller words survive";
    EXPECT_EQ(adamcore_vdp_vram(m)->vram[0], 0) << "video RAM is cleared";
    const adamcore_regs r = regs_of(m);
    EXPECT_EQ(r.pc, 0x0000);
    EXPECT_EQ(r.sp, 0xFFFF);
    EXPECT_EQ(r.iff1, 0);
    EXPECT_EQ(r.im, 0);
    EXPECT_EQ(r.cycles, frame_end + 12) << "one JR $ at 0; the cycle count runs on";

    // The key typed before the reset is gone (it was meant for the program
    // the reset ended); a key typed after it reaches the keyboard device
    // (internal RAM is in the upper half after a computer reset).
    const uint8_t pcb[] = {0x00, 0x00, 0x00, 0x01,                         // PCB: one DCB
                           0x04, 0x00, 0xC0, 0x00, 0x00, 0, 0, 0, 0,        // read into 0xC000, length 0
                           0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0};          // device 1
    for (size_t k = 0; k < sizeof pcb; ++k) adamcore_poke(m, static_cast<uint16_t>(0xFEC0 + k), pcb[k]);
    step_past_line(m);
    EXPECT_EQ(adamcore_peek(m, 0xFEC4), 0x04) << "the read waits: nothing is queued";
    adamcore_inject_key(m, 'B');
    step_past_line(m);
    EXPECT_EQ(adamcore_peek(m, 0xFEC4), 0x80);
    EXPECT_EQ(adamcore_peek(m, 0xC000), 'B');

    // RAM and the cartridge survive: back to the console map with a game reset.
    adamcore_request_reset(m, 1);
    adamcore_run_frame(m);  // finishes the frame in progress
    adamcore_run_frame(m);  // applies the reset
    EXPECT_EQ(mem_ctl_of(m), 0x0F);
    EXPECT_EQ(adamcore_peek(m, 0x6000), 0x66);
    EXPECT_EQ(adamcore_peek(m, 0xF000), k_probe[0]);
}

}  // namespace

// Tests of the I/O port map, driven through the processor's IN A,(C) and
// OUT (C),A with a busy high address byte (only the low byte decodes): what
// each 32-port group reads and what a write to each of its ports changes, the
// controller ports, and the video processor's interrupt as the guest sees it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/tms9928a.h"
#include "machine_fixture.h"

namespace {

using namespace mtest;

enum Mode { ADAM, CONSOLE, CONSOLE_SGM };
const char* mode_name(Mode md) { return md == ADAM ? "ADAM" : md == CONSOLE ? "ColecoVision" : "ColecoVision + SGM"; }

struct Rig {
    Images im = quiet_images();
    MachinePtr m;
    Probe p{nullptr, 0};

    explicit Rig(Mode md, int swap_buttons = 0) {
        adamcore_opts o = rom_opts(im, md == ADAM ? 0 : 1);
        o.sgm = md == ADAM ? 1 : (md == CONSOLE_SGM);  // the SGM option does nothing on the ADAM
        o.swap_buttons = swap_buttons;
        m = create_with_cart(im, o);
        p = Probe(m.get(), md == ADAM ? k_adam_probe : k_coleco_probe);
    }
    adamcore* get() { return m.get(); }
};

// ---------------------------------------------------------------------------
// Reads

TEST(MachinePorts, ReadsOfEveryGroup) {
    for (Mode md : {ADAM, CONSOLE, CONSOLE_SGM}) {
        SCOPED_TRACE(mode_name(md));
        Rig r(md);
        ASSERT_TRUE(r.m);
        adamcore* m = r.get();
        r.p.out(0x3F, 0x5C);
        if (md == ADAM) {  // lower half to internal RAM (probe planted there), upper to the cartridge
            r.p.out(0x7F, 0x01);
            for (uint16_t k = 0; k < k_probe_size; ++k) adamcore_poke(m, k_adam_probe + k, k_probe[k]);
            r.p.out(0x7F, 0x0D);
        }
        if (md == CONSOLE_SGM) {
            r.p.out(0x50, 0x08);
            r.p.out(0x51, 0xFF);  // R8 keeps 5 bits
        }
        adamcore_set_joystick(m, 0, 0x7E7F);  // up
        adamcore_set_joystick(m, 1, 0x777F);  // left

        for (int port = 0; port < 256; ++port) {
            if (port >= 0xA0 && port <= 0xBF) continue;  // the video processor: reads have side effects
            uint8_t want = 0xFF;
            if (port >= 0x20 && port <= 0x3F) want = 0x5C;
            if (port >= 0x60 && port <= 0x7F && md == ADAM) want = 0x0D;
            if (port == 0x52 && md == CONSOLE_SGM) want = 0x1F;
            if (port >= 0xE0) want = (port & 2) ? 0xF7 : 0xFE;  // joystick side, as after creation
            EXPECT_EQ(r.p.in(static_cast<uint8_t>(port), static_cast<uint8_t>(port ^ 0xA5)), want)
                << "port " << std::hex << port;
        }
    }
}

TEST(MachinePorts, AyRegisterReadsThroughPort52) {
    Rig r(CONSOLE_SGM);
    ASSERT_TRUE(r.m);
    r.p.out(0x50, 0x01);
    r.p.out(0x51, 0xFF);
    EXPECT_EQ(r.p.in(0x52), 0x0F) << "R1 holds the high nibble of a tone period only";
    r.p.out(0x50, 0x0E);
    r.p.out(0x51, 0x3C);
    EXPECT_EQ(r.p.in(0x52), 0xFF) << "R14 reads 0xFF while port A is an input";
    r.p.out(0x50, 0x07);
    r.p.out(0x51, 0x40);
    r.p.out(0x50, 0x0E);
    EXPECT_EQ(r.p.in(0x52), 0x3C);
    r.p.out(0x50, 0x1F);  // latch keeps 4 bits: R15, port B still an input
    EXPECT_EQ(r.p.in(0x52), 0xFF);
}

// ---------------------------------------------------------------------------
// Writes: each port of each group, compared with the state before.

TEST(MachinePorts, WritesOfEveryGroup) {
    for (Mode md : {ADAM, CONSOLE, CONSOLE_SGM}) {
        SCOPED_TRACE(mode_name(md));
        Rig r(md);
        ASSERT_TRUE(r.m);
        adamcore* m = r.get();
        if (md == ADAM) {  // the probe also in internal RAM, for the mem_ctl write below
            r.p.out(0x7F, 0x01);
            for (uint16_t k = 0; k < k_probe_size; ++k) adamcore_poke(m, k_adam_probe + k, k_probe[k]);
            r.p.out(0x7F, 0x00);
        }

        // 0x00-0x1F ignores writes; 0x40-0x5F does too, except on the SGM.
        for (int port = 0x00; port < 0x20; ++port) {
            const Snapshot before = snapshot(m);
            r.p.out(static_cast<uint8_t>(port), 0x03);
            EXPECT_EQ(snapshot(m), before) << "port " << std::hex << port;
        }
        for (int port = 0x40; port < 0x60; ++port) {
            const Snapshot before = snapshot(m);
            const uint8_t value = static_cast<uint8_t>(port | 0x81);
            r.p.out(static_cast<uint8_t>(port), value);
            Snapshot want = before;
            if (md == CONSOLE_SGM) {
                if (port == 0x50) want.sgm[3] = value & 0x0F;
                if (port == 0x51) want.sgm[4 + before.sgm[3]] = value;
                if (port == 0x53) want.sgm[1] = value & 1;
            }
            EXPECT_EQ(snapshot(m), want) << "port " << std::hex << port;
        }
        if (md == CONSOLE_SGM) {
            r.p.out(0x53, 0xFE);
            EXPECT_EQ(snapshot(m).sgm[1], 0) << "only bit 0 switches the upper RAM";
        }

        // AdamNet control: only 0x3F stores, every port of the group reads it.
        for (int port = 0x20; port < 0x40; ++port) {
            const Snapshot before = snapshot(m);
            const uint8_t value = static_cast<uint8_t>(0x40 | port);
            r.p.out(static_cast<uint8_t>(port), value);
            Snapshot want = before;
            if (port == 0x3F) want.an_ctl = value;
            EXPECT_EQ(snapshot(m), want) << "port " << std::hex << port;
        }

        // Memory control: only 0x7F; on the console it is the SGM's lower-RAM switch.
        for (int port = 0x60; port < 0x80; ++port) {
            const Snapshot before = snapshot(m);
            const uint8_t value = port == 0x7F ? 0xF1 : 0x0F;  // bits 4-7 are not kept; bit 1 clear
            r.p.out(static_cast<uint8_t>(port), value);
            Snapshot want = before;
            if (port == 0x7F && md == ADAM) want.mem_ctl = 0x01;
            if (port == 0x7F && md == CONSOLE_SGM) want.sgm[2] = 1;
            EXPECT_EQ(snapshot(m), want) << "port " << std::hex << port;
            if (md == ADAM && port == 0x7F) {
                EXPECT_EQ(r.p.in(0x60), 0x01);
            }
        }

        // Controller side selection: any port of 0x80-0x9F picks the keypad,
        // any of 0xC0-0xDF the joystick.
        for (int port = 0x80; port < 0xA0; ++port) {
            r.p.out(static_cast<uint8_t>(0xC0 + (port & 0x1F)), 0);
            ASSERT_EQ(snapshot(m).mode, 1) << "port " << std::hex << 0xC0 + (port & 0x1F);
            const Snapshot before = snapshot(m);
            r.p.out(static_cast<uint8_t>(port), 0);
            Snapshot want = before;
            want.mode = 0;
            EXPECT_EQ(snapshot(m), want) << "port " << std::hex << port;
        }

        // Sound: every port of 0xE0-0xFF reaches the SN76489; a latch byte
        // selects register (port & 7) here.
        for (int port = 0xE0; port < 0x100; ++port) {
            const uint8_t reg = static_cast<uint8_t>(port & 7);
            r.p.out(static_cast<uint8_t>(port), static_cast<uint8_t>(0x80 | reg << 4 | 0x05));
            uint8_t sn[ADAMCORE_SN_STATE_SIZE];
            adamcore_psg_sn_state(m, sn);
            EXPECT_EQ(sn[0], reg) << "port " << std::hex << port;
        }
    }
}

TEST(MachinePorts, SnRegisterModelFollowsWrites) {
    Rig r(CONSOLE);
    ASSERT_TRUE(r.m);
    for (uint8_t v : {0x8E, 0x3F, 0xB5, 0xE6, 0xF3}) r.p.out(0xFF, v);
    uint8_t sn[ADAMCORE_SN_STATE_SIZE];
    adamcore_psg_sn_state(r.get(), sn);
    uint16_t period0 = 0;
    std::memcpy(&period0, sn + 1, 2);
    EXPECT_EQ(period0, 0x3FE);
    EXPECT_EQ(sn[7], 6) << "noise control";
    EXPECT_EQ(sn[8 + 1], 5) << "tone 1 attenuation";
    EXPECT_EQ(sn[8 + 3], 3) << "noise attenuation";
    EXPECT_EQ(sn[0], 7) << "latched register";
}

TEST(MachinePorts, VideoProcessorOnEvenAndOddPorts) {
    Rig r(CONSOLE);
    ASSERT_TRUE(r.m);
    adamcore* m = r.get();
    const uint8_t* vram = adamcore_vdp_vram(m)->vram;
    for (int port = 0xA0; port < 0xC0; port += 2) {
        const uint16_t addr = static_cast<uint16_t>(0x0100 + port);
        const uint8_t ctrl = static_cast<uint8_t>(port + 1);
        r.p.out(ctrl, static_cast<uint8_t>(addr));
        r.p.out(ctrl, static_cast<uint8_t>(0x40 | addr >> 8));  // write address
        r.p.out(static_cast<uint8_t>(port), static_cast<uint8_t>(port ^ 0x5A));
        EXPECT_EQ(vram[addr], port ^ 0x5A) << "data port " << std::hex << port;
        uint16_t counter = 0;
        adamcore_vdp_state(m, nullptr, nullptr, &counter);
        EXPECT_EQ(counter, addr + 1);

        r.p.out(ctrl, static_cast<uint8_t>(addr));
        r.p.out(ctrl, static_cast<uint8_t>(addr >> 8));  // read address: fetches the byte ahead
        EXPECT_EQ(r.p.in(static_cast<uint8_t>(port)), port ^ 0x5A) << "data port " << std::hex << port;

        r.p.out(ctrl, static_cast<uint8_t>(0x10 + port));
        r.p.out(ctrl, 0x87);  // R7
        uint8_t regs[8];
        adamcore_vdp_state(m, regs, nullptr, nullptr);
        EXPECT_EQ(regs[7], static_cast<uint8_t>(0x10 + port)) << "control port " << std::hex << +ctrl;

        r.p.out(ctrl, 0x12);  // half a control pair; a status read drops it
        EXPECT_EQ(adamcore_vdp_latch_state(m) >> 8 & 0xFF, 1u);
        r.p.in(ctrl);
        EXPECT_EQ(adamcore_vdp_latch_state(m) >> 8 & 0xFF, 0u) << "status port " << std::hex << +ctrl;
    }
}

// ---------------------------------------------------------------------------
// Controllers

struct ControllerCase {
    uint16_t word;
    int swap;
    bool keypad;
    uint8_t want;
    const char* what;
};

const ControllerCase k_controller_cases[] = {
    {0x7F7F, 0, true, 0xFF, "idle keypad: no key, right fire released"},
    {0x7F7B, 0, true, 0xF6, "\"#\" (index 11), right fire released"},
    {0x7F70, 0, true, 0xFA, "\"0\""},
    {0x7F71, 0, true, 0xFD, "\"1\""},
    {0x7F72, 0, true, 0xF7, "\"2\""},
    {0x7F73, 0, true, 0xFC, "\"3\""},
    {0x7F74, 0, true, 0xF2, "\"4\""},
    {0x7F75, 0, true, 0xF3, "\"5\""},
    {0x7F76, 0, true, 0xFE, "\"6\""},
    {0x7F77, 0, true, 0xF5, "\"7\""},
    {0x7F78, 0, true, 0xF1, "\"8\""},
    {0x7F79, 0, true, 0xFB, "\"9\""},
    {0x7F7A, 0, true, 0xF9, "\"*\""},
    {0x7F7C, 0, true, 0xFF, "index 12: no key"},
    {0x7F3F, 0, true, 0xBF, "right fire"},
    {0x007F, 0, true, 0xFF, "the keypad side ignores the joystick byte"},
    {0x0000, 0, true, 0xBA, "bits 4-5 always read 1"},
    {0x7F7F, 0, false, 0xFF, "idle joystick"},
    {0x7E7F, 0, false, 0xFE, "up"},
    {0x7D7F, 0, false, 0xFD, "right"},
    {0x7B7F, 0, false, 0xFB, "down"},
    {0x777F, 0, false, 0xF7, "left"},
    {0x3F7F, 0, false, 0xBF, "left fire"},
    {0x7F00, 0, false, 0xFF, "the joystick side ignores the keypad byte"},
    {0x0000, 0, false, 0xB0, "all pressed"},
    {0x3F7F, 1, false, 0xFF, "swapped: left fire shows on the keypad side"},
    {0x3F7F, 1, true, 0xBF, "swapped: left fire shows on the keypad side"},
    {0x7F3F, 1, false, 0xBF, "swapped: right fire shows on the joystick side"},
    {0x7F3F, 1, true, 0xFF, "swapped: right fire shows on the joystick side"},
    {0x3F3F, 1, true, 0xBF, "swapped: both pressed stay pressed"},
};

TEST(MachinePorts, ControllerReads) {
    for (const ControllerCase& c : k_controller_cases) {
        SCOPED_TRACE(c.what);
        Rig r(CONSOLE, c.swap);
        ASSERT_TRUE(r.m);
        for (int which = 0; which < 2; ++which) {
            adamcore_set_joystick(r.get(), which, c.word);
            adamcore_set_joystick(r.get(), 1 - which, ADAMCORE_JOY_IDLE);
            r.p.out(c.keypad ? 0x80 : 0xC0, 0);
            const uint8_t idle = 0xFF;
            // 0xFC / 0xFD read controller 0, 0xFE / 0xFF controller 1 (bit 1 of the port).
            EXPECT_EQ(r.p.in(0xFC), which == 0 ? c.want : idle) << "controller " << which;
            EXPECT_EQ(r.p.in(0xFD), which == 0 ? c.want : idle) << "controller " << which;
            EXPECT_EQ(r.p.in(0xFF), which == 1 ? c.want : idle) << "controller " << which;
            EXPECT_EQ(r.p.in(0xE2), which == 1 ? c.want : idle) << "controller " << which;
        }
    }
}

TEST(MachinePorts, ControllerWordsOnlyForPortsZeroAndOne) {
    Rig r(CONSOLE);
    ASSERT_TRUE(r.m);
    uint16_t words[2];
    uint8_t mode = 0xEE;
    adamcore_controller_state(r.get(), words, &mode);
    EXPECT_EQ(words[0], 0x7F7F);
    EXPECT_EQ(words[1], 0x7F7F);
    EXPECT_EQ(mode, 1) << "joystick side selected after creation";
    adamcore_set_joystick(r.get(), 2, 0x0000);
    adamcore_set_joystick(r.get(), -1, 0x0000);
    adamcore_set_joystick(r.get(), 1, 0x1234);
    adamcore_controller_state(r.get(), words, nullptr);
    EXPECT_EQ(words[0], 0x7F7F);
    EXPECT_EQ(words[1], 0x1234);
}

// ---------------------------------------------------------------------------
// The video interrupt through the ports: the NMI follows the rising edge of
// (frame flag AND interrupt enable).

TEST(MachinePorts, FrameFlagAndInterruptEnableEdges) {
    struct Case {
        const char* what;
        bool read_status_first;
        bool want_nmi;
    };
    for (const Case& c : {Case{"status read, then IE on: the flag is gone, no NMI", true, false},
                          Case{"IE on while the flag is still set: NMI", false, true}}) {
        SCOPED_TRACE(c.what);
        Rig r(CONSOLE);
        ASSERT_TRUE(r.m);
        adamcore* m = r.get();
        r.p.run_to_line(193);  // line 192 has raised the flag, interrupts disabled
        uint8_t status = 0;
        adamcore_vdp_state(m, nullptr, &status, nullptr);
        ASSERT_EQ(status & 0x80, 0x80);
        ASSERT_FALSE(nmi_pending(m));
        if (c.read_status_first) {
            EXPECT_EQ(r.p.in(0xBF) & 0x80, 0x80);
        }
        r.p.vdp_reg(1, 0x20);
        EXPECT_EQ(nmi_pending(m), c.want_nmi);
        EXPECT_EQ(nmi_count(m), 0u) << "only the frame flag at line 192 counts";
    }
}

TEST(MachinePorts, NmiOnlyOnRisingEdge) {
    Rig r(CONSOLE);
    ASSERT_TRUE(r.m);
    adamcore* m = r.get();
    r.p.run_to_line(193);
    r.p.vdp_reg(1, 0x20);
    ASSERT_TRUE(nmi_pending(m));
    r.p.park();
    adamcore_debug_run(m, 1, 0, nullptr);  // accepts the NMI; the handler loops at 0x0066
    ASSERT_FALSE(nmi_pending(m));
    r.p.vdp_reg(1, 0x20);  // still high: rewriting IE is no new edge
    EXPECT_FALSE(nmi_pending(m));
    r.p.in(0xBF);  // the flag goes, the output falls
    r.p.vdp_reg(1, 0x20);
    EXPECT_FALSE(nmi_pending(m));
}

}  // namespace

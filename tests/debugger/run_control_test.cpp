// Run control on a running session: stops, steps, step over and out, run to
// an address, a scan line or the next frame, and a frame interrupted and
// resumed many ways that must come out exactly as an undisturbed one.
#include <array>
#include <thread>

#include "debug_session.h"

TEST_F(DebugSession, AttachingStopsAtTheFirstInstructionAndStepsRunOneEach) {
    start();
    adamdebug_stop_view v = stop_view();
    EXPECT_EQ(v.kind, ADAMDEBUG_STOP_REQUEST);
    EXPECT_STREQ(v.text, "paused at $0000");
    EXPECT_EQ(stop_name(), "stopped");

    const uint64_t serial = v.stop_serial;
    run([&] { adamdebug_step_count(d, 3); });
    v = stop_view();
    EXPECT_EQ(v.kind, ADAMDEBUG_STOP_STEP);
    EXPECT_EQ(v.stop_serial, serial + 1);
    EXPECT_EQ(stop_name(), "step");
    char expected[32];
    std::snprintf(expected, sizeof expected, "step at $%04X", pc());
    EXPECT_STREQ(v.text, expected);

    // Commands are ignored while the machine runs.
    adamdebug_resume(d);
    const uint32_t g = adamdebug_generation(d);
    adamdebug_step(d);
    adamdebug_frame(d, 1);
    EXPECT_EQ(adamdebug_generation(d), g);
    EXPECT_FALSE(adamdebug_is_stopped(d));
}

TEST_F(DebugSession, StepOverPassesCallsHaltAndRepeatsAndStepOutReturns) {
    start();
    run_to("main");
    EXPECT_EQ(stop_name(), "run to");
    EXPECT_EQ(stop_view().kind, ADAMDEBUG_STOP_TARGET);
    EXPECT_STREQ(stop_view().text, "stopped at $8100");

    run([&] { adamdebug_step_over(d); });  // a short CALL
    EXPECT_EQ(pc(), label("after_work"));
    EXPECT_EQ(stop_name(), "step over");

    const int32_t before = eval("{FRAMES}");
    run([&] { adamdebug_step_over(d); });  // a CALL that returns two frame interrupts later
    EXPECT_EQ(pc(), label("after_slow"));
    EXPECT_GE(eval("{FRAMES}"), before + 2);

    const uint64_t nmis = eval("{FRAMES}");
    run([&] { adamdebug_step_over(d); });  // HALT: only once the NMI handler has returned
    EXPECT_EQ(pc(), label("after_halt"));
    EXPECT_EQ(static_cast<uint64_t>(eval("{FRAMES}")), nmis + 1);
    EXPECT_EQ(eval("halted"), 0);

    run([&] { adamdebug_step_over(d); });  // a plain instruction is one step
    EXPECT_EQ(stop_view().kind, ADAMDEBUG_STOP_STEP);
    EXPECT_EQ(pc(), label("after_halt") + 3);

    run_to("copy");
    run([&] { adamdebug_step_over(d); });  // LDIR: all of it
    EXPECT_EQ(pc(), label("after_copy"));
    EXPECT_EQ(eval("bc"), 0);

    // Step out returns to the address on top of the stack, from an inner
    // routine and then from the one that called it.
    run_to("inner");
    const uint16_t sp_inner = regs().sp;
    run([&] { adamdebug_step_out(d); });
    EXPECT_EQ(pc(), label("after_inner"));
    EXPECT_EQ(regs().sp, static_cast<uint16_t>(sp_inner + 2));
    EXPECT_EQ(stop_name(), "step out");
    run([&] { adamdebug_step(d); });  // POP BC: the return address is on top again
    run([&] { adamdebug_step_out(d); });
    EXPECT_EQ(pc(), label("after_work"));
}

TEST_F(DebugSession, RunsToScanLine100AndToTheNextFrame) {
    start();
    run_to("after_halt");
    if (beam_line() >= 100) run([&] { adamdebug_frame(d, 1); });
    const int from = beam_line();
    ASSERT_LT(from, 100);
    run([&] { adamdebug_scanline(d, 100 - from); });
    EXPECT_EQ(beam_line(), 100);
    EXPECT_EQ(eval("line"), 100);
    EXPECT_EQ(stop_view().kind, ADAMDEBUG_STOP_SCANLINE);
    EXPECT_EQ(stop_name(), "scanline");

    run([&] { adamdebug_scanline(d, 0); });  // counts below 1 count as 1
    EXPECT_EQ(beam_line(), 101);

    const uint64_t frame = frames();
    run([&] { adamdebug_frame(d, 1); });
    EXPECT_EQ(stop_view().kind, ADAMDEBUG_STOP_FRAME);
    EXPECT_EQ(frames(), frame + 1);
    EXPECT_EQ(beam_line(), 0);  // at the boundary: nothing of the next frame has run
    adamdebug_lock(d);
    EXPECT_EQ(adamcore_debug_beam_tstate(adamdebug_core_locked(d)), 0);
    adamdebug_unlock(d);

    // A scan-line count across the end of the frame.
    run([&] { adamdebug_scanline(d, 262 + 5); });
    EXPECT_EQ(beam_line(), 5);
    EXPECT_EQ(frames(), frame + 2);
}

// The machine is stopped, stepped and resumed in every way the debugger
// offers, with its hooks in and out; at a frame boundary afterwards it must
// equal a machine that ran the same number of frames undisturbed.
TEST_F(DebugSession, StopsAndResumesLeaveTheFramesIdenticalToUndisturbedOnes) {
    start(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    run([&] { adamdebug_attach(d); });  // somewhere in a frame
    EXPECT_EQ(stop_view().kind, ADAMDEBUG_STOP_REQUEST);
    run([&] { adamdebug_step_count(d, 7); });

    int id = add_bp(ADAMDEBUG_BP_WRITE, 0x7105, 0x7105);
    run([&] { adamdebug_resume(d); });
    EXPECT_EQ(stop_view().kind, ADAMDEBUG_STOP_WRITE);
    adamdebug_breakpoint_remove(d, id);

    id = add_bp(ADAMDEBUG_BP_EXEC, label("work_loop"), label("work_loop"), "b == 7");
    run([&] { adamdebug_resume(d); });
    EXPECT_EQ(eval("b"), 7);
    adamdebug_breakpoint_remove(d, id);

    adamdebug_history_enable(d, 1);
    run([&] { adamdebug_scanline(d, 37); });
    adamdebug_history_enable(d, 0);
    id = add_bp(ADAMDEBUG_BP_IN, 0xFC, 0xFC);
    run([&] { adamdebug_resume(d); });
    adamdebug_breakpoint_remove(d, id);
    run([&] { adamdebug_step_over(d); });

    // A stop request while running.
    adamdebug_resume(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    run([&] { adamdebug_stop(d); });
    EXPECT_EQ(stop_view().kind, ADAMDEBUG_STOP_REQUEST);
    run([&] { adamdebug_frame(d, 2); });

    // The debugged machine, at a frame boundary.
    adamcore_regs got{};
    std::vector<uint8_t> ram(65536), vram(16384);
    std::vector<uint16_t> picture(256 * 212);
    std::array<uint8_t, ADAMCORE_SN_STATE_SIZE> sn{};
    std::array<uint8_t, ADAMCORE_CPU_AUX_SIZE> aux{};
    std::vector<int16_t> sound(2000);
    uint64_t frame = 0;
    adamdebug_lock(d);
    adamcore* core = adamdebug_core_locked(d);
    ASSERT_NE(core, nullptr);
    adamcore_get_regs(core, &got);
    adamcore_peek_block(core, 0, ram.data(), 65536);
    std::memcpy(vram.data(), adamcore_vdp_vram(core), vram.size());
    std::memcpy(picture.data(), adamcore_framebuffer(core, nullptr, nullptr), picture.size() * 2);
    adamcore_psg_sn_state(core, sn.data());
    adamcore_cpu_aux(core, aux.data());
    adamcore_debug_beam(core, nullptr, &frame);
    adamcore_render_audio(core, sound.data(), static_cast<int>(sound.size()));
    adamdebug_unlock(d);

    // The same machine, undisturbed.
    const adamcore_opts mo = adamsession_machine_opts(&opts, 0, "", 0, 0);
    adamcore* ref = adamcore_create(&mo);
    ASSERT_NE(ref, nullptr);
    for (uint64_t k = 0; k < frame; ++k) adamcore_run_frame(ref);
    adamcore_regs want{};
    adamcore_get_regs(ref, &want);
    std::vector<uint8_t> ref_ram(65536);
    adamcore_peek_block(ref, 0, ref_ram.data(), 65536);
    std::array<uint8_t, ADAMCORE_SN_STATE_SIZE> ref_sn{};
    std::array<uint8_t, ADAMCORE_CPU_AUX_SIZE> ref_aux{};
    adamcore_psg_sn_state(ref, ref_sn.data());
    adamcore_cpu_aux(ref, ref_aux.data());
    std::vector<int16_t> ref_sound(sound.size());
    adamcore_render_audio(ref, ref_sound.data(), static_cast<int>(ref_sound.size()));

    EXPECT_GE(frame, 3u);
    EXPECT_EQ(got.cycles, want.cycles);
    EXPECT_EQ(std::memcmp(&got, &want, offsetof(adamcore_regs, cycles)), 0) << "registers differ";
    EXPECT_TRUE(ram == ref_ram) << "memory differs";
    EXPECT_EQ(std::memcmp(vram.data(), adamcore_vdp_vram(ref), vram.size()), 0) << "video memory differs";
    EXPECT_EQ(std::memcmp(picture.data(), adamcore_framebuffer(ref, nullptr, nullptr), picture.size() * 2), 0)
        << "picture differs";
    EXPECT_EQ(sn, ref_sn);
    EXPECT_EQ(aux, ref_aux);
    EXPECT_TRUE(sound == ref_sound) << "sound differs";
    adamcore_destroy(ref);
}

TEST_F(DebugSession, ExpressionsSeeTheStoppedMachine) {
    start();
    run_to("bump");
    const adamcore_regs r = regs();
    EXPECT_EQ(eval("pc"), label("bump"));
    EXPECT_EQ(eval("PC == bump"), 1);
    EXPECT_EQ(eval("hl"), r.h << 8 | r.l);
    EXPECT_EQ(eval("hl == {COUNT}"), 1);
    EXPECT_EQ(eval("[COUNT]"), r.l);
    EXPECT_EQ(eval("line"), beam_line());
    EXPECT_EQ(static_cast<uint64_t>(eval("frame")), frames());
    EXPECT_EQ(eval("cycles"), static_cast<int32_t>(static_cast<uint32_t>(r.cycles)));

    int32_t v = 0;
    char err[128] = {};
    EXPECT_EQ(adamdebug_eval(d, "value == old", &v, err, sizeof err), -1);
    EXPECT_STREQ(err, "unknown name 'value'");
    EXPECT_EQ(adamdebug_eval(d, "no_such_label", &v, err, sizeof err), -1);
    EXPECT_STREQ(err, "unknown name 'no_such_label'");

    // At a data stop value, addr and old describe the access.
    const int id = add_bp(ADAMDEBUG_BP_WRITE, 0x7002, 0x7002);
    run([&] { adamdebug_resume(d); });
    EXPECT_EQ(eval("addr"), 0x7002);
    EXPECT_EQ(eval("value"), (r.l + 1) & 0xFF);
    EXPECT_EQ(eval("old"), r.l);
    adamdebug_breakpoint_remove(d, id);
}

TEST_F(DebugSession, DetachingUnhooksTheMachineAndTheSessionRunsFramesItself) {
    start();
    add_bp(ADAMDEBUG_BP_EXEC, label("work"), label("work"));
    add_bp(ADAMDEBUG_BP_WRITE, 0x7100, 0x710F);
    adamdebug_trace_enable(d, 1);
    run([&] { adamdebug_resume(d); });
    adamdebug_detach(d);
    EXPECT_FALSE(adamdebug_is_attached(d));
    const uint64_t recorded = adamdebug_trace_total(d);
    const uint64_t shown = adamsession_frames_emulated(s);
    for (int k = 0; k < 500 && adamsession_frames_emulated(s) < shown + 5; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(adamsession_frames_emulated(s), shown + 5) << "the session does not run frames after detaching";
    EXPECT_EQ(adamdebug_trace_total(d), recorded) << "recorded while detached";

    run([&] { adamdebug_attach(d); });  // attaching again takes a fresh stop
    EXPECT_EQ(stop_view().kind, ADAMDEBUG_STOP_REQUEST);
}

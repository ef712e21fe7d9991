// Starting and stopping the session and its emulation thread, and the
// publication of frames.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "session/pacing.h"
#include "session/session_internal.h"
#include "tests/session/temp_session.h"

namespace {

class SessionLifecycle : public TempSession {
protected:
    adamsession_opts coleco() {
        adamsession_opts o{};
        adamsession_default_opts(s, &o);
        o.machine = 1;
        o.start_audio = 0;
        o.enable_gamepad = 0;
        return o;
    }
    // Waits (bounded) until the machine has run `frames` frames.
    bool wait_frames(uint64_t frames) {
        for (int k = 0; k < 500 && adamsession_frames_emulated(s) < frames; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return adamsession_frames_emulated(s) >= frames;
    }
};

TEST_F(SessionLifecycle, StartingTwiceChangesNothing) {
    adamsession_opts o = coleco();
    ASSERT_EQ(adamsession_start(s, &o), 0);
    ASSERT_TRUE(wait_frames(3));
    const std::thread::id first = s->thread.get_id();
    o.machine = 0;  // would be a different machine if the second start took effect
    EXPECT_EQ(adamsession_start(s, &o), 0);
    EXPECT_EQ(s->thread.get_id(), first);
    EXPECT_EQ(s->opts.machine, 1);
    EXPECT_TRUE(adamsession_is_running(s));
    adamsession_stop(s);
    EXPECT_FALSE(adamsession_is_running(s));
    EXPECT_EQ(s->machine.load(), nullptr);
}

TEST_F(SessionLifecycle, StopWhileWaitingForTheDisplayReturns) {
    adamsession_opts o = coleco();
    ASSERT_EQ(adamsession_start(s, &o), 0);
    // Two reports 16.7 ms apart lock the thread to the display, which then
    // stops reporting: the thread sits in its vertical-blank wait.
    const int64_t now = pace_now_ns();
    adamsession_notify_vsync(s, now - 16'700'000);
    adamsession_notify_vsync(s, now);
    ASSERT_TRUE(wait_frames(1));
    adamsession_stop(s);
    EXPECT_FALSE(adamsession_is_running(s));
}

TEST_F(SessionLifecycle, MachineCreationFailureIsReported) {
    adamsession_opts o = coleco();
    const std::string missing = (root / "missing.rom").string();
    o.cart_path = missing.c_str();
    EXPECT_EQ(adamsession_start(s, &o), -1);
    EXPECT_FALSE(adamsession_is_running(s));
    EXPECT_EQ(std::string(adamsession_last_error(s)), "Cannot load the cartridge " + missing + ": not found");
    adamsession_stop(s);
}

TEST_F(SessionLifecycle, BadExternalAddressFailsTheStart) {
    adamsession_opts o = coleco();
    o.tolvane_external = 1;
    o.tolvane_external_addr = "1.2.3:9";
    EXPECT_EQ(adamsession_start(s, &o), -1);
    EXPECT_STREQ(adamsession_last_error(s),
                 "\"1.2.3:9\" is not an address:port for the external Tolvane (example: 0.0.0.0:65216)");
    EXPECT_FALSE(adamsession_is_running(s));
    o.tolvane_external_addr = "127.0.0.1:65299";
    ASSERT_EQ(adamsession_start(s, &o), 0);
    EXPECT_STREQ(adamsession_boip_endpoint(s), "127.0.0.1:65299");
    EXPECT_TRUE(adamsession_tolvane_external(s));
    adamsession_stop(s);
    EXPECT_FALSE(adamsession_tolvane_external(s));
}

void count_callback(void* user) { ++*static_cast<int*>(user); }

TEST_F(SessionLifecycle, OnlyChangedPicturesArePublished) {
    int calls = 0;
    adamsession_set_frame_callback(s, count_callback, &calls);
    std::vector<uint16_t> a(256 * 212, 0x1234), b(256 * 212, 0x4321), out(256 * 212);
    uint64_t seq = 0;
    EXPECT_EQ(adamsession_copy_frame(s, out.data(), &seq), 0);  // nothing published yet

    session_publish_frame(s, a.data());
    session_publish_frame(s, a.data());
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(adamsession_copy_frame(s, out.data(), &seq), 1);
    EXPECT_EQ(seq, 1u);
    EXPECT_EQ(out, a);
    EXPECT_EQ(adamsession_copy_frame(s, out.data(), &seq), 0);  // nothing newer

    session_publish_frame(s, b.data());
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(adamsession_copy_frame(s, out.data(), &seq), 1);
    EXPECT_EQ(seq, 2u);
    EXPECT_EQ(out, b);
    adamsession_set_frame_callback(s, nullptr, nullptr);
}

TEST_F(SessionLifecycle, SoundIsSilentWithoutAMachine) {
    std::vector<int16_t> buf(512, 77);
    EXPECT_EQ(adamsession_render_audio(s, buf.data(), 512), 512);
    for (int16_t v : buf) ASSERT_EQ(v, 0);
}

}  // namespace

// The display's interval is the median of its last five, so one late report
// and the quick one after it leave the emulation locked to a steady display.
TEST_F(SessionLifecycle, DisplayIntervalIgnoresOneLateReport) {
    struct Case {
        const char* name;
        std::vector<int64_t> gaps_us;
        uint32_t interval_us;
    };
    const Case cases[] = {
        {"steady 60 Hz", {16667, 16667, 16667, 16667, 16667}, 16667},
        {"one report 9 ms early", {16667, 16667, 16667, 7667, 25667}, 16667},
        {"early report alone", {16667, 16667, 7667}, 16667},
        {"120 Hz", {8333, 8333, 8333, 8333, 8333, 8333}, 8333},
        {"the display slows to 50 Hz", {16667, 16667, 20000, 20000, 20000}, 20000},
        {"a single interval", {16700}, 16700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        adamsession_opts o = coleco();
        ASSERT_EQ(adamsession_start(s, &o), 0);  // a start forgets earlier reports
        int64_t t = pace_now_ns();
        adamsession_notify_vsync(s, t);
        for (int64_t gap : c.gaps_us) adamsession_notify_vsync(s, t += gap * 1000);
        {
            std::lock_guard<std::mutex> lock(s->vsync_lock);
            EXPECT_EQ(s->vsync_interval_us, c.interval_us);
        }
        adamsession_stop(s);
    }
}

TEST_F(SessionLifecycle, FollowingTheDisplayEachFrameRunsLateInTheInterval) {
    // A display reporting at 60 Hz: each frame is run shortly before the
    // next report, not as soon as the last one came, so that the controllers
    // are read as late as the picture allows. Half an interval after each
    // report the frame meant for the next one has not run yet.
    adamsession_opts o = coleco();
    ASSERT_EQ(adamsession_start(s, &o), 0);
    ASSERT_TRUE(wait_frames(1));
    constexpr int64_t interval_us = 16667;
    int64_t next_us = pace_now_us();
    int early = 0, counted = 0;
    for (int k = 0; k < 60; ++k) {
        next_us += interval_us;
        pace_sleep_until(next_us);
        adamsession_notify_vsync(s, pace_now_ns());
        const uint64_t at_report = adamsession_frames_emulated(s);
        pace_sleep_until(next_us + interval_us / 2);
        if (k < 20) continue;  // the thread locks to the reports and learns how long a frame takes
        ++counted;
        if (adamsession_frames_emulated(s) > at_report) ++early;
    }
    EXPECT_LT(early, counted / 4) << early << " of " << counted << " frames ran in the first half of the interval";
    adamsession_stop(s);
}

// Pause and frame advance on a running machine, speed, volume and mute in the
// settings, and the sound's last step (speed and loudness).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "session/audio_mix.h"
#include "session/pacing.h"
#include "session/playback.h"
#include "session/session_internal.h"
#include "tests/session/input_fixture.h"
#include "tests/session/temp_session.h"

namespace {

adamsession_opts quiet_opts(adamsession* s) {
    adamsession_opts o{};
    adamsession_default_opts(s, &o);
    o.machine = 1;  // the console's own title screen, no cartridge
    o.start_audio = 0;
    o.enable_gamepad = 0;
    return o;
}

template <class F>
bool eventually(F condition) {
    for (int k = 0; k < 500; ++k) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

bool parked(adamsession* s) {
    std::lock_guard<std::mutex> lock(s->vsync_lock);
    return s->parked;
}

}  // namespace

class Playback : public TempSession {
protected:
    void write_settings(const std::string& text) {
        adamsession_free(s);
        std::ofstream(root / "config" / "settings.ini") << text;
        const std::string cfg = (root / "config").string(), data = (root / "data").string();
        adamsession_paths p{};
        p.settings_dir = cfg.c_str();
        p.data_dir = data.c_str();
        p.tolvane_lib = "";
        s = adamsession_new(&p);
        ASSERT_NE(s, nullptr);
    }
};

// A pause parks the thread between frames; each frame advance runs exactly
// one frame and parks again; resuming runs on; a stop ends a parked thread.
TEST_F(Playback, PauseParksAndFrameAdvanceRunsExactlyOneFrame) {
    EXPECT_EQ(adamsession_frame_advance(s), -1);
    EXPECT_STREQ(adamsession_last_error(s), "No machine is running");

    const adamsession_opts o = quiet_opts(s);
    ASSERT_EQ(adamsession_start(s, &o), 0);
    ASSERT_TRUE(eventually([&] { return adamsession_frames_emulated(s) >= 3; }));
    EXPECT_EQ(adamsession_frame_advance(s), 0);  // running: pauses
    EXPECT_EQ(adamsession_paused(s), 1);
    ASSERT_TRUE(eventually([&] { return parked(s); }));
    const uint64_t before = adamsession_frames_emulated(s);
    for (int k = 1; k <= 3; ++k) {
        ASSERT_EQ(adamsession_frame_advance(s), 0);
        ASSERT_TRUE(eventually([&] { return parked(s) && adamsession_frames_emulated(s) == before + k; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));  // several frames' time: nothing more runs
        EXPECT_EQ(adamsession_frames_emulated(s), before + k);
    }
    adamsession_set_paused(s, 0);
    EXPECT_TRUE(eventually([&] { return adamsession_frames_emulated(s) > before + 6; }));

    adamsession_set_paused(s, 1);
    ASSERT_TRUE(eventually([&] { return parked(s); }));
    adamsession_stop(s);
    EXPECT_FALSE(adamsession_is_running(s));
    // A new start runs unpaused.
    ASSERT_EQ(adamsession_start(s, &o), 0);
    EXPECT_EQ(adamsession_paused(s), 0);
    EXPECT_TRUE(eventually([&] { return adamsession_frames_emulated(s) >= 3; }));
    adamsession_stop(s);
}

TEST_F(Playback, SpeedSetsTheFrameLengthAndIsKept) {
    const struct {
        int percent;
        int64_t frame_us;
    } cases[] = {{100, 16688}, {50, 33376}, {200, 8344}, {400, 4172}, {49, 16688}, {401, 16688}};
    for (const auto& c : cases) EXPECT_EQ(pace_frame_us(c.percent), c.frame_us) << c.percent;

    EXPECT_EQ(adamsession_speed(s), 100);
    EXPECT_EQ(adamsession_set_speed(s, 1000), 400);
    EXPECT_EQ(adamsession_set_speed(s, 10), 50);
    EXPECT_EQ(adamsession_set_speed(s, 150), 150);
    EXPECT_EQ(adamsession_set_volume(s, 130), 100);
    EXPECT_EQ(adamsession_set_volume(s, 35), 35);
    EXPECT_EQ(adamsession_get_int(s, "speed", 0), 150);
    EXPECT_EQ(adamsession_get_int(s, "volume", 0), 35);
}

TEST_F(Playback, SpeedVolumeAndMuteSurviveARestartOfTheProgram) {
    adamsession_set_speed(s, 150);
    adamsession_set_volume(s, 35);
    adamsession_set_muted(s, 1);
    adamsession_free(s);
    const std::string cfg = (root / "config").string(), data = (root / "data").string();
    adamsession_paths p{};
    p.settings_dir = cfg.c_str();
    p.data_dir = data.c_str();
    p.tolvane_lib = "";
    s = adamsession_new(&p);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(adamsession_speed(s), 150);
    EXPECT_EQ(adamsession_volume(s), 35);
    EXPECT_EQ(adamsession_muted(s), 1);
    EXPECT_STREQ(adamsession_playback_problems(s), "");
}

// Malformed values are named with the file and the default in use.
TEST_F(Playback, MalformedSettingsAreReportedAndTheDefaultsUsed) {
    write_settings("speed=900\nvolume=loud\nmute=2\n");
    EXPECT_EQ(adamsession_speed(s), 100);
    EXPECT_EQ(adamsession_volume(s), 100);
    EXPECT_EQ(adamsession_muted(s), 0);
    const std::string file = (root / "config" / "settings.ini").string();
    EXPECT_EQ(std::string(adamsession_playback_problems(s)),
              "The setting \"speed=900\" in " + file + " is not a speed in percent from 50 to 400; 100 is used.\n"
              "The setting \"volume=loud\" in " + file + " is not a volume in percent from 0 to 100; 100 is used.\n"
              "The setting \"mute=2\" in " + file + " is not a mute switch from 0 to 1; 0 is used.");

    const struct {
        const char* line;
        int volume;
        bool reported;
    } cases[] = {{"volume=40", 40, false}, {"volume= 40 ", 40, false}, {"volume=", 100, false},
                 {"volume=40%", 100, true}, {"volume=-1", 100, true}, {"volume=99999999999999", 100, true},
                 {"volume=0x10", 100, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        write_settings(std::string(c.line) + "\n");
        EXPECT_EQ(adamsession_volume(s), c.volume);
        EXPECT_EQ(*adamsession_playback_problems(s) != '\0', c.reported);
    }
}

// The resampler reads the machine's samples at the speed: twice as many at
// 200 %, half as many at 50 %, exactly as many at 100 % (one sample late).
TEST(AudioMix, ResamplingConsumesTheMachinesSamplesAtTheSpeed) {
    struct counter {
        long next = 0;
        static void fill(void* user, int16_t* buf, int n) {
            auto* c = static_cast<counter*>(user);
            for (int i = 0; i < n; ++i) buf[i] = static_cast<int16_t>(c->next++ % 30000);
        }
    };
    for (const double step : {0.5, 1.0, 2.0, 4.0}) {
        SCOPED_TRACE(step);
        audio_mix m;
        counter c;
        std::vector<int16_t> out(44100);
        for (int done = 0; done < 44100; done += 441) audio_mix_resample(m, step, out.data() + done, 441, counter::fill, &c);
        EXPECT_NEAR(c.next, 44100 * step, audio_mix::k_batch + 2);
        if (step == 1.0) {
            for (int i = 1; i < 1000; ++i) ASSERT_EQ(out[i], i - 1);
        }
        // The output follows the input's ramp at the speed, never stepping back.
        for (int i = 2; i < 20000 / step; ++i) ASSERT_NEAR(out[i] - out[i - 1], step, 1.0) << i;
    }
}

// Loudness moves in a ramp of at most 1/441 of full scale a sample, to the
// volume's level; a mute fades to silence without a step.
TEST(AudioMix, GainRampsWithoutSteps) {
    audio_mix m;
    std::vector<int16_t> buf(2000, 20000);
    audio_mix_gain(m, 0.5f, buf.data(), 2000);
    for (int i = 1; i < 2000; ++i) ASSERT_LE(std::abs(buf[i] - buf[i - 1]), 20000 / 441 + 1) << i;
    EXPECT_EQ(buf[1999], 10000);
    std::vector<int16_t> fade(2000, 20000);
    audio_mix_gain(m, 0.0f, fade.data(), 2000);
    EXPECT_EQ(fade[0], 9955);
    EXPECT_EQ(fade[1999], 0);
    for (int i = 1; i < 2000; ++i) ASSERT_LE(std::abs(fade[i] - fade[i - 1]), 20000 / 441 + 1) << i;
}

class PlaybackSound : public InputFixture {};

// While paused the machine's sound fades out and then holds still: its
// renderer does not run on, so the sound resumes where it stopped.
TEST_F(PlaybackSound, PausedSoundFadesAndHoldsTheMachinesSoundStill) {
    attach_machine();
    s->volume_percent = 100;
    std::vector<int16_t> buf(1024);
    adamsession_render_audio(s, buf.data(), 1024);
    const uint64_t pos = m->sound.render_pos.load();
    EXPECT_EQ(pos, 1024u);
    adamsession_set_paused(s, 1);
    adamsession_render_audio(s, buf.data(), 1024);  // the fade: 441 samples, rendered
    const uint64_t faded = m->sound.render_pos.load();
    EXPECT_GT(faded, pos);
    adamsession_render_audio(s, buf.data(), 1024);
    EXPECT_EQ(m->sound.render_pos.load(), faded);
    for (int16_t v : buf) EXPECT_EQ(v, 0);
    adamsession_set_paused(s, 0);
    adamsession_render_audio(s, buf.data(), 1024);
    EXPECT_EQ(m->sound.render_pos.load(), faded + 1024);
}

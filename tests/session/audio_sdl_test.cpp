// Audio output: the callback's chunking, and starting and stopping the device
// with the session (SDL's dummy driver stands in for a sound card).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "session/audio_sdl.h"
#include "session/session_internal.h"
#include "tests/session/temp_session.h"

namespace {

// Holds every sample count the pull handed to the callback, and the next value to write, so the
// test can check both how the request was split and the order of the samples.
struct Recorder {
    std::vector<int> chunks;
    int16_t next = 0;
};

// Has the callback signature audio_pull expects: it logs the count, fills the buffer with
// consecutive values from the recorder's counter, and reports every requested sample as filled.
int record(void* user, int16_t* buf, int count) {
    auto* r = static_cast<Recorder*>(user);
    r->chunks.push_back(count);
    for (int k = 0; k < count; ++k) buf[k] = r->next++;
    return count;
}

TEST(AudioPull, RequestIsServedInChunksOfAtMost2048Samples) {
    Recorder r;
    std::vector<uint8_t> out(10000, 0xEE);
    // 10000 bytes are 5000 16-bit samples, so the pull must split them as 2048 + 2048 + 904 =
    // 5000.
    audio_pull(out.data(), 10000, &r, record);
    EXPECT_EQ(r.chunks, (std::vector<int>{2048, 2048, 904}));
    // The samples arrive in order, little-endian, filling the request exactly.
    for (int k = 0; k < 5000; ++k) {
        // The low byte comes first: bytes 0x01 then 0x02 give 0x0201.
        const int16_t v = static_cast<int16_t>(out[2 * k] | out[2 * k + 1] << 8);
        ASSERT_EQ(v, k);
    }
}

class AudioOutput : public TempSession {
protected:
    // The tests overwrite SDL_AUDIODRIVER with setenv, so the value found at SetUp is kept here
    // and put back in TearDown; otherwise the driver choice would leak into later tests in the
    // same process.
    std::string saved_driver;
    bool had_driver = false;

    void SetUp() override {
        if (const char* d = std::getenv("SDL_AUDIODRIVER")) {
            had_driver = true;
            saved_driver = d;
        }
        TempSession::SetUp();
    }
    void TearDown() override {
        TempSession::TearDown();
        if (had_driver) setenv("SDL_AUDIODRIVER", saved_driver.c_str(), 1);
        else unsetenv("SDL_AUDIODRIVER");
    }
    // Audio on and gamepads off, so only the audio device is opened.
    adamsession_opts with_audio() {
        adamsession_opts o{};
        adamsession_default_opts(s, &o);
        o.machine = 1;
        o.enable_gamepad = 0;
        o.start_audio = 1;
        return o;
    }
};

TEST_F(AudioOutput, StartsWithTheSessionOnceAndStopsWithIt) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    adamsession_opts o = with_audio();
    ASSERT_EQ(adamsession_start(s, &o), 0);
    ASSERT_NE(s->audio, nullptr) << adamsession_last_error(s);
    audio_handle* first = s->audio;
    EXPECT_EQ(audio_start(s), 0);  // already running: the device is opened once
    EXPECT_EQ(s->audio, first);
    adamsession_stop(s);
    EXPECT_EQ(s->audio, nullptr);
    audio_stop(s);  // not running: nothing happens
    EXPECT_EQ(s->audio, nullptr);
}

TEST_F(AudioOutput, NoUsableDeviceLeavesTheSessionRunningSilently) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    adamsession_opts o = with_audio();
    ASSERT_EQ(adamsession_start(s, &o), 0);
    EXPECT_EQ(s->audio, nullptr);
    // rfind with position 0 matches only at the start, so this checks that the error begins with
    // the prefix.
    EXPECT_EQ(std::string(adamsession_last_error(s)).rfind("SDL audio init failed: ", 0), 0u)
        << adamsession_last_error(s);
    EXPECT_TRUE(adamsession_is_running(s));
    adamsession_stop(s);
}

}  // namespace

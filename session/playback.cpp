// Pause, frame advance, speed, fast-forward, volume and mute: the settings,
// the emulation thread's parking and the loudness of the sound.
#include "session/playback.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "session/session_internal.h"
#include "session/tolvane_runtime.h"

namespace {

constexpr int k_max_pending_advances = 1000;

// The setting as a whole number from `lo` to `hi`, or `def` when it is
// absent or empty. Anything else is reported in the session's problems.
int checked_setting(adamsession* s, const char* key, int def, int lo, int hi, const char* what) {
    const char* text = adamsession_get_str(s, key, nullptr);
    if (text == nullptr || *text == '\0') return def;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    const bool number = end != p && end && *end == '\0' && errno == 0 && (*p == '-' || (*p >= '0' && *p <= '9'));
    if (number && v >= lo && v <= hi) return static_cast<int>(v);
    std::string& out = s->playback_problems;
    if (!out.empty()) out += '\n';
    out += "The setting \"" + std::string(key) + "=" + text + "\" in " + s->paths.settings_file + " is not " + what +
           " from " + std::to_string(lo) + " to " + std::to_string(hi) + "; " + std::to_string(def) + " is used.";
    return def;
}

void wake_emulation(adamsession* s) {
    std::lock_guard<std::mutex> lock(s->vsync_lock);
    s->vsync_cond.notify_all();
}

void render_machine(void* user, int16_t* buf, int count) {
    adamcore_render_audio(static_cast<adamcore*>(user), buf, count);
}

}  // namespace

void playback_init(adamsession* s) {
    s->playback_problems.clear();
    s->speed_percent = checked_setting(s, "speed", 100, ADAMSESSION_SPEED_MIN, ADAMSESSION_SPEED_MAX, "a speed in percent");
    s->volume_percent = checked_setting(s, "volume", ADAMSESSION_VOLUME_MAX, 0, ADAMSESSION_VOLUME_MAX,
                                        "a volume in percent");
    s->muted = checked_setting(s, "mute", 0, 0, 1, "a mute switch") != 0;
    if (!s->playback_problems.empty()) std::fprintf(stderr, "adamsession: %s\n", s->playback_problems.c_str());
}

const char* adamsession_playback_problems(adamsession* s) { return s->playback_problems.c_str(); }

void adamsession_set_paused(adamsession* s, int paused) {
    std::lock_guard<std::mutex> lock(s->vsync_lock);
    s->paused = paused != 0;
    if (!paused) s->advance_frames = 0;
    s->vsync_cond.notify_all();
}

int adamsession_paused(adamsession* s) { return s->paused ? 1 : 0; }

int adamsession_frame_advance(adamsession* s) {
    if (!s->running) {
        session_set_error(s, "No machine is running");
        return -1;
    }
    std::lock_guard<std::mutex> lock(s->vsync_lock);
    if (!s->paused)
        s->paused = true;
    else
        s->advance_frames = std::min(s->advance_frames + 1, k_max_pending_advances);
    s->vsync_cond.notify_all();
    return 0;
}

void adamsession_set_fast_forward(adamsession* s, int on) {
    s->fast_forward = on != 0;
    wake_emulation(s);  // a thread waiting for the display goes on at once
}

int adamsession_fast_forward(adamsession* s) { return s->fast_forward ? 1 : 0; }

int adamsession_set_speed(adamsession* s, int percent) {
    const int v = std::clamp(percent, ADAMSESSION_SPEED_MIN, ADAMSESSION_SPEED_MAX);
    s->speed_percent = v;
    adamsession_set_int(s, "speed", v);
    return v;
}

int adamsession_speed(adamsession* s) { return s->speed_percent; }

int adamsession_set_volume(adamsession* s, int percent) {
    const int v = std::clamp(percent, 0, ADAMSESSION_VOLUME_MAX);
    s->volume_percent = v;
    adamsession_set_int(s, "volume", v);
    return v;
}

int adamsession_volume(adamsession* s) { return s->volume_percent; }

void adamsession_set_muted(adamsession* s, int muted) {
    s->muted = muted != 0;
    adamsession_set_int(s, "mute", muted ? 1 : 0);
}

int adamsession_muted(adamsession* s) { return s->muted ? 1 : 0; }

void playback_on_start(adamsession* s) {
    {
        std::lock_guard<std::mutex> lock(s->vsync_lock);
        s->paused = false;
        s->advance_frames = 0;
        s->parked = false;
    }
    s->fast_forward = false;
    s->mix = audio_mix{};
}

bool playback_wait_to_run(adamsession* s, bool* advanced) {
    *advanced = false;
    if (!s->paused) return !s->stop_requested;
    std::unique_lock<std::mutex> lock(s->vsync_lock);
    s->parked = true;
    // Woken by every vertical-blank report as well; the condition decides. A
    // save or load asked for while paused wakes it too (the caller serves it).
    s->vsync_cond.wait(lock, [s] {
        return !s->paused || s->advance_frames > 0 || s->stop_requested || s->state_job_waiting;
    });
    s->parked = false;
    if (s->stop_requested) return false;
    if (s->paused && s->advance_frames > 0) {
        --s->advance_frames;
        *advanced = true;
    }
    return true;
}

void playback_render(adamsession* s, adamcore* m, int16_t* buf, int count) {
    const bool paused = s->paused, fast = s->fast_forward;
    const float target = (paused || fast || s->muted) ? 0.0f : s->volume_percent / 100.0f;
    // Fast-forward is silent: the machine's sound is read in step with the
    // clock (its renderer skips ahead when it lags), so that it is current
    // when the fast-forward ends.
    const double step = fast ? 1.0 : s->speed_percent / 100.0;
    if (paused && s->mix.gain == 0.0f)
        std::memset(buf, 0, static_cast<size_t>(count) * sizeof *buf);  // the machine's sound holds still
    else
        audio_mix_resample(s->mix, step, buf, count, render_machine, m);
    tolvane_mix_audio(s, buf, count, 44100);
    audio_mix_gain(s->mix, target, buf, count);
}

// Playback controls: pause, frame advance, speed, fast-forward, volume and
// mute.
//
// The window thread sets them; the emulation thread reads them once per frame
// and the audio thread once per buffer. Pausing parks the emulation thread
// between two frames on the vertical-blank condition (under the vsync lock,
// the only lock it takes), so a stop, a resume or a frame advance wakes it at
// once. A frame advance while paused runs exactly one frame and parks again.
//
// Speed is a percentage of real time, 50-400: the frame lasts
// 16 688 us x 100 / speed, the thread runs free of the display's vertical
// blank at any speed but 100 %, and the sound is resampled so that it keeps
// up with the machine (higher or lower in pitch) without gaps or jumps.
// Fast-forward runs the machine as fast as it goes and fades the sound out
// while it lasts. Volume (0-100 %) and mute scale everything played, the
// peripheral's sound too; every change of loudness (mute, pause,
// fast-forward, a new volume) is a ramp of 10 ms, never a step, so nothing
// clicks.
//
// Speed, volume and mute are kept in the settings file as "speed", "volume"
// and "mute"; a value there that is not a whole number in range is reported
// (adamsession_playback_problems) and the default is used.
//
// A start clears pause, frame advances and fast-forward: a new machine runs.
#pragma once

#include <cstdint>

struct adamsession;
struct adamcore;

constexpr int ADAMSESSION_SPEED_MIN = 50;
constexpr int ADAMSESSION_SPEED_MAX = 400;
constexpr int ADAMSESSION_VOLUME_MAX = 100;

// Reads speed, volume and mute from the settings (adamsession_new does).
void playback_init(adamsession* s);
// What was wrong with those settings lines, one sentence per line; empty when
// nothing was.
const char* adamsession_playback_problems(adamsession* s);

// Pause: the machine stops between two frames and its sound fades out.
void adamsession_set_paused(adamsession* s, int paused);
int adamsession_paused(adamsession* s);
// While paused: runs exactly one more frame (0). While running: pauses (0).
// -1 with the message when no machine runs.
int adamsession_frame_advance(adamsession* s);

// Fast-forward while `on` (not kept in the settings).
void adamsession_set_fast_forward(adamsession* s, int on);
int adamsession_fast_forward(adamsession* s);

// Speed in percent, clamped to 50-400 and saved; returns what is now in use.
int adamsession_set_speed(adamsession* s, int percent);
int adamsession_speed(adamsession* s);

// Volume in percent, clamped to 0-100 and saved; returns what is now in use.
int adamsession_set_volume(adamsession* s, int percent);
int adamsession_volume(adamsession* s);
void adamsession_set_muted(adamsession* s, int muted);
int adamsession_muted(adamsession* s);

// Called by the start, before the thread and audio output run.
void playback_on_start(adamsession* s);
// The emulation thread between frames: parks while paused; false when a stop
// was asked for. `advanced` is set when the coming frame is a frame advance.
bool playback_wait_to_run(adamsession* s, bool* advanced);
// The audio thread's sound for one buffer: the machine's samples at the
// speed, the peripheral's mixed in, scaled by the loudness (machine lock held).
void playback_render(adamsession* s, adamcore* m, int16_t* buf, int count);

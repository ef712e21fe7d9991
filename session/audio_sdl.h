// Audio output: the machine's sound played through the host's default audio
// device with SDL2, pulled by the device's own thread.
//
// The device asks for more when its 512-frame buffer runs low (about 11.6 ms
// at 44 100 Hz); the callback renders exactly that many signed 16-bit mono
// samples from the session, in chunks of at most 2 048 samples, with no
// allocation. The session starts and stops it with the emulation thread.
#pragma once

#include <cstdint>

struct adamsession;

constexpr int AUDIO_RATE = 44100;
constexpr int AUDIO_DEVICE_FRAMES = 512;
constexpr int AUDIO_CHUNK_BYTES = 4096;

// 0 on success or when audio is already running; -1 with the session's
// error set.
int audio_start(adamsession* s);
void audio_stop(adamsession* s);

// Fills `bytes` bytes of 16-bit samples at `out` by asking `render` for
// chunks of at most 2 048 samples. The device callback's body.
void audio_pull(uint8_t* out, int bytes, void* user, int (*render)(void* user, int16_t* buf, int count));

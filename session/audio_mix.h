// The last step of the sound on its way out: speed and loudness.
//
// The machine's mixer (core/psg.h) makes one sample per 1/44 100 s of
// emulated time. At a speed other than 100 % the machine makes samples faster
// or slower than the audio device plays them, so the mix reads the machine's
// samples at `step` (speed / 100) per output sample, interpolating linearly
// between two neighbours: the sound keeps pace with the machine, higher or
// lower in pitch, and the machine's renderer never falls behind and jumps.
//
// Loudness moves towards its target by at most 1/441 of full scale per
// sample (10 ms from silence to full), so muting, pausing, fast-forward and
// volume steps fade instead of clicking.
//
// Audio thread only; nothing here allocates, locks or calls the system.
#pragma once

#include <cstdint>

struct audio_mix {
    // Resampler: the output sits `phase` (0-1) of the way from `cur` to `next`.
    double phase = 1.0;
    int16_t cur = 0, next = 0;
    // Samples rendered by the machine and not yet read.
    static constexpr int k_batch = 128;
    int16_t batch[k_batch] = {};
    int batch_pos = k_batch;
    float gain = 0.0f;  // the gain now, ramping towards the target
};

constexpr float AUDIO_MIX_RAMP = 1.0f / 441.0f;

// Where the machine's samples come from: fills `count` samples, as
// adamcore_render_audio does.
using audio_mix_source = void (*)(void* user, int16_t* buf, int count);

// Fills `out` with `count` samples read from the source at `step` source
// samples per output sample.
void audio_mix_resample(audio_mix& m, double step, int16_t* out, int count, audio_mix_source source, void* user);
// Scales `out` by the gain, ramping it towards `target` (0-1).
void audio_mix_gain(audio_mix& m, float target, int16_t* out, int count);

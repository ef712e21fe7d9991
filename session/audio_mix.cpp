/*
 * Turns the machine's samples into device samples by linear interpolation at a variable step, then
 * applies a ramped gain. The resampler pulls source samples in batches of 128 through pull, and
 * every position (phase, the two neighbour samples, the batch and its read index) lives in the
 * caller's audio_mix, so consecutive calls continue the stream seamlessly.
 */
#include "session/audio_mix.h"

#include <algorithm>
#include <cmath>

namespace {

int16_t pull(audio_mix& m, audio_mix_source source, void* user) {
    // The batch is refilled only when it is used up; the initial batch_pos of k_batch forces a
    // fill on the very first read.
    if (m.batch_pos == audio_mix::k_batch) {
        source(user, m.batch, audio_mix::k_batch);
        m.batch_pos = 0;
    }
    return m.batch[m.batch_pos++];
}

}  // namespace

void audio_mix_resample(audio_mix& m, double step, int16_t* out, int count, audio_mix_source source, void* user) {
    for (int i = 0; i < count; ++i) {
        // Step 2.0 consumes two source samples per output sample; step 0.5 consumes one every two
        // outputs. The initial phase of 1.0 loads the first sample before any output.
        while (m.phase >= 1.0) {
            m.cur = m.next;
            m.next = pull(m, source, user);
            m.phase -= 1.0;
        }
        const double y = m.cur + (m.next - m.cur) * m.phase;
        out[i] = static_cast<int16_t>(std::lround(y));
        m.phase += step;
    }
}

void audio_mix_gain(audio_mix& m, float target, int16_t* out, int count) {
    for (int i = 0; i < count; ++i) {
        if (m.gain < target)
            m.gain = std::min(target, m.gain + AUDIO_MIX_RAMP);
        else if (m.gain > target)
            m.gain = std::max(target, m.gain - AUDIO_MIX_RAMP);
        const long v = std::lround(out[i] * m.gain);
        // The clamp keeps the result inside the int16_t range whatever gain is applied.
        out[i] = static_cast<int16_t>(std::clamp(v, -32768L, 32767L));
    }
}

#include "core/sn76489.h"

namespace {

constexpr uint16_t k_shift_seed = 0x4000;

void sn_shift(sn76489* sn)
{
    unsigned reg = sn->shift;
    unsigned feedback = (sn->noise_ctl & 4) ? ((reg ^ (reg >> 1)) & 1) : (reg & 1);
    reg = (reg >> 1) | (feedback << 14);
    sn->shift = static_cast<uint16_t>(reg);
    sn->noise_out = static_cast<uint8_t>(reg & 1);
}

void sn_set_noise(sn76489* sn, uint8_t value)
{
    sn->noise_ctl = value & 7;
    sn->shift = k_shift_seed;
}

}  // namespace

void sn_reset(sn76489* sn)
{
    *sn = sn76489{};
    for (int i = 0; i < 3; i++)
        sn->period[i] = 1;
    for (int i = 0; i < 4; i++)
        sn->atten[i] = 15;
    sn->shift = k_shift_seed;
}

void sn_write_reg(sn76489* sn, uint8_t value)
{
    if (value & 0x80) {
        int r = (value >> 4) & 7;
        sn->latched = static_cast<uint8_t>(r);
        if (r == 6) {
            sn_set_noise(sn, value);
        } else if (r & 1) {
            sn->atten[r / 2] = value & 0x0F;
        } else {
            uint16_t& p = sn->period[r / 2];
            p = static_cast<uint16_t>((p & 0x3F0) | (value & 0x0F));
        }
        return;
    }
    int r = sn->latched;
    if (r == 6) {
        sn_set_noise(sn, value);
    } else if (r & 1) {
        sn->atten[r / 2] = value & 0x0F;
    } else {
        uint16_t& p = sn->period[r / 2];
        p = static_cast<uint16_t>((p & 0x00F) | ((value & 0x3F) << 4));
    }
}

void sn_tick(sn76489* sn)
{
    int tone2_rose = 0;
    for (int i = 0; i < 3; i++) {
        if (--sn->counter[i] <= 0) {
            sn->counter[i] = static_cast<int16_t>(sn->period[i] ? sn->period[i] : 1024);
            sn->tone_out[i] ^= 1;
            if (i == 2 && sn->tone_out[2])
                tone2_rose = 1;
        }
    }
    int rate = sn->noise_ctl & 3;
    if (rate == 3) {
        if (tone2_rose)
            sn_shift(sn);
    } else if (--sn->noise_counter <= 0) {
        sn->noise_counter = static_cast<int16_t>(32 << rate);
        sn_shift(sn);
    }
}

int sn_mix(const sn76489* sn)
{
    int v = 0;
    for (int i = 0; i < 4; i++) {
        int amp = sn_amp_table[sn->atten[i] & 15];
        int out = i < 3 ? sn->tone_out[i] : sn->noise_out;
        v += out ? amp : -amp;
    }
    return v;
}

namespace {

// A down-counter run for `ticks` steps: each step takes 1 off, and at 0 or
// below it reloads with `period` and the output flips. Returns the flips.
inline unsigned run_counter(int16_t& counter, int period, unsigned ticks)
{
    const int c = counter;
    if (c - static_cast<int>(ticks) > 0) {  // the common case: no flip in this sample
        counter = static_cast<int16_t>(c - static_cast<int>(ticks));
        return 0;
    }
    // The first flip comes at step max(c, 1); then one every `period` steps.
    const unsigned first = c >= 1 ? static_cast<unsigned>(c) : 1u;
    const unsigned after = ticks - first;
    if (after < static_cast<unsigned>(period)) {  // a period longer than the rest: one flip
        counter = static_cast<int16_t>(period - static_cast<int>(after));
        return 1;
    }
    counter = static_cast<int16_t>(period - static_cast<int>(after % static_cast<unsigned>(period)));
    return 1 + after / static_cast<unsigned>(period);
}

}  // namespace

int sn_sample(sn76489* sn, unsigned ticks)
{
    if (ticks != 0) {
        const unsigned f0 = run_counter(sn->counter[0], sn->period[0] ? sn->period[0] : 1024, ticks);
        const unsigned f1 = run_counter(sn->counter[1], sn->period[1] ? sn->period[1] : 1024, ticks);
        const unsigned f2 = run_counter(sn->counter[2], sn->period[2] ? sn->period[2] : 1024, ticks);
        // Tone 2 rises on every other flip, starting with the first when it is low.
        const unsigned tone2_rises = (f2 + 1 - sn->tone_out[2]) / 2;
        sn->tone_out[0] ^= static_cast<uint8_t>(f0 & 1);
        sn->tone_out[1] ^= static_cast<uint8_t>(f1 & 1);
        sn->tone_out[2] ^= static_cast<uint8_t>(f2 & 1);
        const int rate = sn->noise_ctl & 3;
        unsigned shifts = rate == 3 ? tone2_rises : run_counter(sn->noise_counter, 32 << rate, ticks);
        for (; shifts != 0; --shifts)
            sn_shift(sn);
    }
    // A silent channel (amplitude 0) adds nothing either way.
    const int a0 = sn_amp_table[sn->atten[0] & 15], a1 = sn_amp_table[sn->atten[1] & 15];
    const int a2 = sn_amp_table[sn->atten[2] & 15], a3 = sn_amp_table[sn->atten[3] & 15];
    return (sn->tone_out[0] ? a0 : -a0) + (sn->tone_out[1] ? a1 : -a1) + (sn->tone_out[2] ? a2 : -a2) +
           (sn->noise_out ? a3 : -a3);
}

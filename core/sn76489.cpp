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

void sn_find_quiet_span(sn76489* sn);

// Which channels may park: silent ones, except that tone 2 keeps running
// while an audible noise follows it, and such a noise while tone 2 runs.
// Every channel must be up to date.
void sn_choose_parked(sn76489* sn)
{
    uint8_t quiet = 0;
    for (int i = 0; i < 4; i++)
        if (sn->atten[i] == 15)
            quiet |= static_cast<uint8_t>(1u << i);
    if ((sn->noise_ctl & 3) == 3 && (quiet & 0x0C) != 0x0C)
        quiet &= static_cast<uint8_t>(~0x0Cu);
    sn->parked = quiet;
    sn->mix_valid = 0;
    sn_find_quiet_span(sn);
}

void sn_write_synced(sn76489* sn, uint8_t value);

}  // namespace

void sn_reset(sn76489* sn)
{
    *sn = sn76489{};
    for (int i = 0; i < 3; i++)
        sn->period[i] = 1;
    for (int i = 0; i < 4; i++)
        sn->atten[i] = 15;
    sn->shift = k_shift_seed;
    sn_choose_parked(sn);
}

void sn_write_reg(sn76489* sn, uint8_t value)
{
    sn_sync(sn);
    sn_write_synced(sn, value);
    sn_choose_parked(sn);
}

namespace {

void sn_write_synced(sn76489* sn, uint8_t value)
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

}  // namespace

void sn_tick(sn76489* sn)
{
    sn_sync(sn);
    sn->mix_valid = 0;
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
    sn_find_quiet_span(sn);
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

inline int tone_period(const sn76489* sn, int i) { return sn->period[i] ? sn->period[i] : 1024; }

// Runs the channels in `mask` for `ticks` steps; nonzero when an output
// may have changed. Tone 2 comes first: with noise rate 3 both are in the
// mask or neither (sn_choose_parked), and its rises clock the noise.
unsigned advance(sn76489* sn, unsigned mask, unsigned ticks)
{
    unsigned changed = 0;
    unsigned tone2_rises = 0;
    for (int i = 0; i < 3; i++) {
        if (!(mask & (1u << i)))
            continue;
        const unsigned f = run_counter(sn->counter[i], tone_period(sn, i), ticks);
        // Tone 2 rises on every other flip, starting with the first when it is low.
        if (i == 2)
            tone2_rises = (f + 1 - sn->tone_out[2]) / 2;
        sn->tone_out[i] ^= static_cast<uint8_t>(f & 1);
        changed |= f;
    }
    if (mask & 8) {
        const int rate = sn->noise_ctl & 3;
        unsigned shifts = rate == 3 ? tone2_rises : run_counter(sn->noise_counter, 32 << rate, ticks);
        changed |= shifts;
        for (; shifts != 0; --shifts)
            sn_shift(sn);
    }
    return changed;
}

// Parked channels catch up at least this often, so that their tick count
// stays far inside the counters' range; it also bounds the quiet span when
// no channel is active.
constexpr uint32_t k_parked_limit = 1u << 16;

// Ticks until a counter's first flip (run_counter flips at step max(c, 1)).
inline uint32_t ticks_to_flip(int counter) { return counter >= 1 ? static_cast<uint32_t>(counter) : 1u; }

// The active channels are up to date: how far they can run before one of
// them flips (a noise that follows tone 2 flips only with it).
void sn_find_quiet_span(sn76489* sn)
{
    uint32_t span = k_parked_limit;
    const unsigned active = ~sn->parked & 0x0Fu;
    for (int i = 0; i < 3; i++)
        if (active & (1u << i)) {
            const uint32_t t = ticks_to_flip(sn->counter[i]);
            span = t < span ? t : span;
        }
    if ((active & 8) && (sn->noise_ctl & 3) != 3) {
        const uint32_t t = ticks_to_flip(sn->noise_counter);
        span = t < span ? t : span;
    }
    sn->behind = 0;
    sn->quiet_for = span;
}

}  // namespace

void sn_state_loaded(sn76489* sn)
{
    sn->parked_ticks = 0;
    sn_choose_parked(sn);
}

void sn_sync(sn76489* sn)
{
    if (sn->parked_ticks != 0)
        advance(sn, sn->parked, sn->parked_ticks);
    sn->parked_ticks = 0;
    if (sn->behind != 0) {
        advance(sn, ~sn->parked & 0x0Fu, sn->behind);
        sn_find_quiet_span(sn);
    }
}

int sn_sample(sn76489* sn, unsigned ticks)
{
    if (ticks != 0) {
        if (sn->parked != 0) {
            sn->parked_ticks += ticks;
            if (sn->parked_ticks >= k_parked_limit) {
                advance(sn, sn->parked, sn->parked_ticks);
                sn->parked_ticks = 0;
            }
        }
        if (ticks < sn->quiet_for) {
            // The common case: no audible output flips in this sample.
            sn->quiet_for -= ticks;
            sn->behind += ticks;
        } else {
            if (advance(sn, ~sn->parked & 0x0Fu, sn->behind + ticks))
                sn->mix_valid = 0;
            sn_find_quiet_span(sn);
        }
    }
    if (!sn->mix_valid) {
        // A parked channel is silent: its output adds nothing either way.
        sn->mix = sn_mix(sn);
        sn->mix_valid = 1;
    }
    return sn->mix;
}

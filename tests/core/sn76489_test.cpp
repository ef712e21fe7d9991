// SN76489 register decoding, counters, noise generator and mix.
#include "core/psg.h"
#include "core/sn76489.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t k_clock = 3579545;
constexpr int k_rate = 44100;

// Number of sign changes between consecutive samples.
int count_sign_changes(const std::vector<int16_t>& s)
{
    int n = 0;
    for (size_t i = 1; i < s.size(); i++)
        n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
}

// One second of mixer output with only SN tone 0 sounding at full volume and
// the given 10-bit period.
std::vector<int16_t> render_tone0(int period)
{
    auto p = std::make_unique<psg>();
    psg_reset(p.get(), k_clock, k_rate, 0);
    psg_write_sn(p.get(), 0, static_cast<uint8_t>(0x80 | (period & 0x0F)));
    psg_write_sn(p.get(), 0, static_cast<uint8_t>((period >> 4) & 0x3F));
    psg_write_sn(p.get(), 0, 0x90);  // tone 0 attenuation 0
    psg_publish(p.get(), k_clock);
    std::vector<int16_t> buf(k_rate);
    psg_render(p.get(), buf.data(), k_rate);
    return buf;
}

// Reference model of the 15-bit noise shift register.
struct ref_lfsr {
    unsigned reg = 0x4000;
    bool white;
    int shift()
    {
        unsigned fb = white ? ((reg ^ (reg >> 1)) & 1) : (reg & 1);
        reg = (reg >> 1) | (fb << 14);
        return static_cast<int>(reg & 1);
    }
};

// The chip's own state: everything but what sn_sample keeps for speed.
bool same_chip_state(const sn76489& a, const sn76489& b)
{
    return std::memcmp(a.period, b.period, sizeof a.period) == 0 &&
           std::memcmp(a.counter, b.counter, sizeof a.counter) == 0 &&
           std::memcmp(a.tone_out, b.tone_out, sizeof a.tone_out) == 0 &&
           std::memcmp(a.atten, b.atten, sizeof a.atten) == 0 && a.noise_ctl == b.noise_ctl &&
           a.shift == b.shift && a.noise_counter == b.noise_counter && a.noise_out == b.noise_out &&
           a.latched == b.latched;
}

sn76489 make_sn()
{
    sn76489 sn;
    sn_reset(&sn);
    return sn;
}

}  // namespace

TEST(Sn76489, ResetState)
{
    sn76489 sn;
    sn.period[1] = 77;
    sn.atten[2] = 3;
    sn.latched = 5;
    sn_reset(&sn);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(sn.period[i], 1);
        EXPECT_EQ(sn.counter[i], 0);
        EXPECT_EQ(sn.tone_out[i], 0);
    }
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(sn.atten[i], 15);
    EXPECT_EQ(sn.shift, 0x4000);
    EXPECT_EQ(sn.noise_ctl, 0);
    EXPECT_EQ(sn.latched, 0);
    EXPECT_EQ(sn_mix(&sn), 0);
}

TEST(Sn76489, LatchAndDataBytes)
{
    sn76489 sn = make_sn();
    sn_write_reg(&sn, 0xA5);  // latch tone 1, low nibble 5
    EXPECT_EQ(sn.latched, 2);
    EXPECT_EQ(sn.period[1], 5);
    sn_write_reg(&sn, 0x3F);  // data: high 6 bits
    EXPECT_EQ(sn.period[1], 0x3F5);
    sn_write_reg(&sn, 0x41);  // bit 6 is not part of the period
    EXPECT_EQ(sn.period[1], 0x015);
    sn_write_reg(&sn, 0xAC);  // new low nibble keeps the high bits
    EXPECT_EQ(sn.period[1], 0x01C);

    sn_write_reg(&sn, 0xB7);  // tone 1 attenuation 7
    EXPECT_EQ(sn.latched, 3);
    EXPECT_EQ(sn.atten[1], 7);
    sn_write_reg(&sn, 0x02);  // data byte to the latched attenuation
    EXPECT_EQ(sn.atten[1], 2);
    EXPECT_EQ(sn.period[1], 0x01C);

    sn_write_reg(&sn, 0xFA);  // noise attenuation
    EXPECT_EQ(sn.latched, 7);
    EXPECT_EQ(sn.atten[3], 10);

    sn_write_reg(&sn, 0xD1);  // tone 2 attenuation
    EXPECT_EQ(sn.atten[2], 1);
    sn_write_reg(&sn, 0x9F);  // tone 0 attenuation
    EXPECT_EQ(sn.atten[0], 15);
    sn_write_reg(&sn, 0x8E);  // tone 0 low nibble
    EXPECT_EQ(sn.period[0], 0x00E);
    sn_write_reg(&sn, 0xC9);  // tone 2 low nibble
    sn_write_reg(&sn, 0x20);
    EXPECT_EQ(sn.period[2], 0x209);
}

TEST(Sn76489, NoiseWritesResetTheShiftRegister)
{
    sn76489 sn = make_sn();
    sn_write_reg(&sn, 0xE4);  // white, rate 0
    EXPECT_EQ(sn.noise_ctl, 4);
    for (int i = 0; i < 32 * 5; i++)
        sn_tick(&sn);
    EXPECT_NE(sn.shift, 0x4000);
    sn_write_reg(&sn, 0x03);  // data byte to the latched noise register
    EXPECT_EQ(sn.noise_ctl, 3);
    EXPECT_EQ(sn.shift, 0x4000);
    sn_write_reg(&sn, 0xE4);
    for (int i = 0; i < 32 * 5; i++)
        sn_tick(&sn);
    EXPECT_NE(sn.shift, 0x4000);
    sn_write_reg(&sn, 0xED);  // latch noise: bits 0-2 only
    EXPECT_EQ(sn.noise_ctl, 5);
    EXPECT_EQ(sn.shift, 0x4000);
}

TEST(Sn76489, ShadowModelKeepsRegistersOnly)
{
    // The machine's debugger model: a second state that only receives writes.
    sn76489 shadow = make_sn();
    const uint8_t writes[] = {0x8F, 0x3F, 0xA1, 0x01, 0xCA, 0x10, 0x92, 0xB4, 0xD6, 0xE5, 0xF8, 0xC0};
    for (uint8_t w : writes)
        sn_write_reg(&shadow, w);
    EXPECT_EQ(shadow.latched, 4);
    EXPECT_EQ(shadow.period[0], 0x3FF);
    EXPECT_EQ(shadow.period[1], 0x011);
    EXPECT_EQ(shadow.period[2], 0x100);
    EXPECT_EQ(shadow.noise_ctl, 5);
    EXPECT_EQ(shadow.atten[0], 2);
    EXPECT_EQ(shadow.atten[1], 4);
    EXPECT_EQ(shadow.atten[2], 6);
    EXPECT_EQ(shadow.atten[3], 8);
}

TEST(Sn76489, ToneFlipsEveryPeriodTicks)
{
    sn76489 sn = make_sn();
    sn_write_reg(&sn, 0x87);  // tone 0 period 7
    sn_write_reg(&sn, 0x00);
    sn_tick(&sn);  // the counter starts at 0: first tick reloads and flips
    EXPECT_EQ(sn.tone_out[0], 1);
    for (int flip = 0; flip < 10; flip++) {
        uint8_t before = sn.tone_out[0];
        for (int i = 0; i < 6; i++) {
            sn_tick(&sn);
            EXPECT_EQ(sn.tone_out[0], before);
        }
        sn_tick(&sn);
        EXPECT_NE(sn.tone_out[0], before);
    }
}

TEST(Sn76489, PeriodZeroCountsAs1024)
{
    sn76489 sn = make_sn();
    sn_write_reg(&sn, 0x80);
    sn_write_reg(&sn, 0x00);
    EXPECT_EQ(sn.period[0], 0);
    sn_tick(&sn);
    uint8_t out = sn.tone_out[0];
    for (int i = 0; i < 1023; i++) {
        sn_tick(&sn);
        ASSERT_EQ(sn.tone_out[0], out) << "tick " << i;
    }
    sn_tick(&sn);
    EXPECT_NE(sn.tone_out[0], out);
}

TEST(Sn76489, TonePeriodGivesExpectedFrequency)
{
    // Period 254: 3 579 545 / (32 x 254) = 440.4 Hz, 880.8 sign changes a second.
    std::vector<int16_t> buf = render_tone0(254);
    EXPECT_NEAR(count_sign_changes(buf), 2.0 * k_clock / (32.0 * 254), 2.0);
    for (int16_t s : buf)
        ASSERT_EQ(std::abs(s), sn_amp_table[0]);

    // Period 100: 1 118.6 Hz.
    EXPECT_NEAR(count_sign_changes(render_tone0(100)), 2.0 * k_clock / (32.0 * 100), 2.0);
}

TEST(Sn76489, PeriodZeroSoundsLike1024)
{
    double expected = 2.0 * k_clock / (32.0 * 1024);  // 109.2 Hz
    int zero = count_sign_changes(render_tone0(0));
    EXPECT_NEAR(zero, expected, 2.0);
    // And lower than the longest writable period, 1 023.
    int longest = count_sign_changes(render_tone0(1023));
    EXPECT_LE(zero, longest);
}

TEST(Sn76489, Attenuation15IsSilent)
{
    sn76489 sn = make_sn();
    sn_write_reg(&sn, 0x81);  // tone 0 period 1
    sn_write_reg(&sn, 0xA3);  // tone 1 period 3
    sn_write_reg(&sn, 0xC5);  // tone 2 period 5
    sn_write_reg(&sn, 0xE4);  // white noise
    sn_write_reg(&sn, 0x9F);
    sn_write_reg(&sn, 0xBF);
    sn_write_reg(&sn, 0xDF);
    sn_write_reg(&sn, 0xFF);
    for (int i = 0; i < 5000; i++) {
        sn_tick(&sn);
        ASSERT_EQ(sn_mix(&sn), 0);
    }
    // One channel at 15 adds nothing while another sounds.
    sn_write_reg(&sn, 0xB0);
    for (int i = 0; i < 100; i++) {
        sn_tick(&sn);
        ASSERT_EQ(sn_mix(&sn), sn.tone_out[1] ? sn_amp_table[0] : -sn_amp_table[0]);
    }
}

TEST(Sn76489, AllChannelsAtFullVolumeStayWithin26212)
{
    sn76489 sn = make_sn();
    sn_write_reg(&sn, 0x90);
    sn_write_reg(&sn, 0xB0);
    sn_write_reg(&sn, 0xD0);
    sn_write_reg(&sn, 0xF0);
    sn.tone_out[0] = sn.tone_out[1] = sn.tone_out[2] = 1;
    sn.noise_out = 1;
    EXPECT_EQ(sn_mix(&sn), 26212);
    sn.tone_out[0] = sn.tone_out[1] = sn.tone_out[2] = 0;
    sn.noise_out = 0;
    EXPECT_EQ(sn_mix(&sn), -26212);

    sn_write_reg(&sn, 0x81);
    sn_write_reg(&sn, 0xA2);
    sn_write_reg(&sn, 0xC3);
    sn_write_reg(&sn, 0xE5);
    int lo = 0, hi = 0;
    for (int i = 0; i < 100000; i++) {
        sn_tick(&sn);
        int v = sn_mix(&sn);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_EQ(hi, 26212);
    EXPECT_EQ(lo, -26212);
}

TEST(Sn76489, AttenuationTable)
{
    sn76489 sn = make_sn();
    for (int a = 0; a < 16; a++) {
        sn_write_reg(&sn, static_cast<uint8_t>(0x90 | a));
        sn.tone_out[0] = 1;
        EXPECT_EQ(sn_mix(&sn), sn_amp_table[a]);
        sn.tone_out[0] = 0;
        EXPECT_EQ(sn_mix(&sn), -sn_amp_table[a]);
        if (a > 0) {
            EXPECT_LT(sn_amp_table[a], sn_amp_table[a - 1]);
        }
    }
    EXPECT_EQ(sn_amp_table[0], 6553);
    EXPECT_EQ(sn_amp_table[15], 0);
}

TEST(Sn76489, NoiseFixedRates)
{
    for (int rate = 0; rate < 3; rate++) {
        sn76489 sn = make_sn();
        sn_write_reg(&sn, static_cast<uint8_t>(0xE0 | rate));
        int interval = 32 << rate;
        unsigned last = sn.shift;
        int shifts = 0, last_tick = 0;
        for (int t = 1; t <= interval * 20; t++) {
            sn_tick(&sn);
            if (sn.shift != last) {
                if (shifts > 0) {
                    EXPECT_EQ(t - last_tick, interval) << "rate " << rate;
                }
                last_tick = t;
                shifts++;
                last = sn.shift;
            }
        }
        EXPECT_EQ(shifts, 20) << "rate " << rate;
    }
}

TEST(Sn76489, PeriodicNoiseSequence)
{
    sn76489 sn = make_sn();
    sn_write_reg(&sn, 0xE0);  // periodic, rate 0 (one shift every 32 ticks)
    ref_lfsr ref{0x4000, false};
    std::vector<int> outs;
    for (int n = 0; n < 60; n++) {
        for (int i = 0; i < 32; i++)
            sn_tick(&sn);
        int expected = ref.shift();
        ASSERT_EQ(sn.shift, ref.reg) << "shift " << n;
        ASSERT_EQ(sn.noise_out, expected);
        outs.push_back(sn.noise_out);
    }
    // The single set bit circulates: output 1 on every 15th shift.
    for (int n = 0; n < 60; n++)
        EXPECT_EQ(outs[n], (n % 15) == 13 ? 1 : 0) << "shift " << n;
}

TEST(Sn76489, WhiteNoiseSequence)
{
    sn76489 sn = make_sn();
    sn_write_reg(&sn, 0xE4);  // white, rate 0
    ref_lfsr ref{0x4000, true};
    for (int n = 0; n < 200; n++) {
        for (int i = 0; i < 32; i++)
            sn_tick(&sn);
        ref.shift();
        ASSERT_EQ(sn.shift, ref.reg) << "shift " << n;
        ASSERT_EQ(sn.noise_out, ref.reg & 1);
    }
    // Feedback from bits 0 and 1 of a 15-bit register: a maximal sequence.
    ref_lfsr cycle{0x4000, true};
    int period = 0;
    do {
        cycle.shift();
        period++;
    } while (cycle.reg != 0x4000 && period < 40000);
    EXPECT_EQ(period, 32767);
    // White and periodic differ.
    ref_lfsr a{0x4000, true}, b{0x4000, false};
    int differ = 0;
    for (int n = 0; n < 100; n++)
        differ += a.shift() != b.shift();
    EXPECT_GT(differ, 0);
}

TEST(Sn76489, NoiseFollowsTone2WithE7)
{
    sn76489 sn = make_sn();
    sn_write_reg(&sn, 0x81);  // tone 0 period 1: its edges must not clock the noise
    sn_write_reg(&sn, 0xA2);  // tone 1 period 2
    sn_write_reg(&sn, 0xC5);  // tone 2 period 5
    sn_write_reg(&sn, 0x00);
    sn_write_reg(&sn, 0xE7);  // white, rate 3
    EXPECT_EQ(sn.noise_ctl, 7);
    ref_lfsr ref{0x4000, true};
    int rises = 0;
    for (int t = 0; t < 2000; t++) {
        uint8_t before = sn.tone_out[2];
        sn_tick(&sn);
        if (!before && sn.tone_out[2]) {
            rises++;
            ref.shift();
        }
        ASSERT_EQ(sn.shift, ref.reg) << "tick " << t;
    }
    EXPECT_EQ(rises, 200);  // one rising edge every 2 x 5 ticks

    // Changing tone 2's period changes the noise rate.
    sn_write_reg(&sn, 0xC0);
    sn_write_reg(&sn, 0x01);  // period 16
    unsigned last = sn.shift;
    int shifts = 0;
    for (int t = 0; t < 3200; t++) {
        sn_tick(&sn);
        if (sn.shift != last)
            shifts++, last = sn.shift;
    }
    EXPECT_NEAR(shifts, 100, 1);
}

// The renderer advances the chip a whole sample at a time: that must leave
// exactly the state and output of as many single ticks, for every period
// (short ones flip several times within a sample), every noise mode
// (rate 3 shifts on each rise of tone 2) and attenuation.
TEST(Sn76489, SampleAtOnceMatchesSingleTicks)
{
    uint32_t seed = 2024;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 400; round++) {
        sn76489 a = make_sn();
        for (int k = 0; k < 12; k++) {
            const uint8_t latch = static_cast<uint8_t>(0x80 | next(128));
            sn_write_reg(&a, latch);
            sn_write_reg(&a, static_cast<uint8_t>(next(64)));
        }
        if (round % 4 == 0)
            sn_write_reg(&a, static_cast<uint8_t>(0xE4 | next(4)));  // white noise, each rate
        if (round % 8 == 1)
            sn_write_reg(&a, 0xC1);  // tone 2 period 1: the fastest rises
        sn76489 b = a;
        for (int sample = 0; sample < 300; sample++) {
            const unsigned ticks = next(8);
            for (unsigned t = 0; t < ticks; t++)
                sn_tick(&a);
            const int want = sn_mix(&a);
            ASSERT_EQ(sn_sample(&b, ticks), want) << "round " << round << ", sample " << sample;
            sn76489 synced = b;
            sn_sync(&synced);
            ASSERT_TRUE(same_chip_state(a, synced)) << "round " << round << ", sample " << sample;
            if (sample % 50 == 49) {
                // A write between samples (here to an attenuation, which may
                // park or wake a channel) must find every channel up to date.
                const uint8_t atten = static_cast<uint8_t>(0x90 | next(4) << 5 | (next(2) ? 15 : next(16)));
                sn_write_reg(&a, atten);
                sn_write_reg(&b, atten);
            }
        }
    }
}

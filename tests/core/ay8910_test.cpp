// AY-3-8910 registers, counters, noise, envelope shapes and mixer.
#include "core/ay8910.h"
#include "core/psg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t k_clock = 3579545;
constexpr int k_rate = 44100;

ay8910 make_ay()
{
    ay8910 ay;
    ay_reset(&ay);
    return ay;
}

// The classic description of the 16 envelope shapes, t ticks after R13 was
// written with an envelope period of 1 (one 32-level step per tick).
int expected_env(int shape, int t)
{
    int ramp = t / 32, s = t % 32;
    bool attack = shape & 4;
    if (!(shape & 8))  // one ramp, then 0
        return ramp == 0 ? (attack ? s : 31 - s) : 0;
    bool alternate = shape & 2, hold = shape & 1;
    if (hold) {
        if (ramp == 0)
            return attack ? s : 31 - s;
        return attack != alternate ? 31 : 0;
    }
    bool up = attack != (alternate && (ramp & 1));
    return up ? s : 31 - s;
}

}  // namespace

TEST(Ay8910, ResetState)
{
    ay8910 ay = make_ay();
    for (int r = 0; r < 16; r++)
        EXPECT_EQ(ay.regs[r], 0);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(ay.tone_period[i], 1);
    EXPECT_EQ(ay.noise_period, 1);
    EXPECT_EQ(ay.env_period, 1);
    EXPECT_EQ(ay.noise_shift, 1u);
    EXPECT_EQ(ay_mix(&ay), 0);  // all volumes 0
}

TEST(Ay8910, RegistersAreMaskedAndPeriodsDerived)
{
    ay8910 ay = make_ay();
    for (int r = 0; r < 16; r++) {
        if (r == 13)
            continue;
        ay_write_reg(&ay, r, 0xFF);
        EXPECT_EQ(ay.regs[r], ay_reg_mask[r]) << "R" << r;
    }
    EXPECT_EQ(ay.tone_period[0], 0xFFF);
    EXPECT_EQ(ay.tone_period[2], 0xFFF);
    EXPECT_EQ(ay.noise_period, 0x1F);
    EXPECT_EQ(ay.env_period, 0xFFFF);

    ay_write_reg(&ay, 2, 0x34);
    ay_write_reg(&ay, 3, 0x12);  // only the low nibble counts
    EXPECT_EQ(ay.regs[3], 0x02);
    EXPECT_EQ(ay.tone_period[1], 0x234);
    ay_write_reg(&ay, 2, 0);
    ay_write_reg(&ay, 3, 0);
    EXPECT_EQ(ay.tone_period[1], 1);  // 0 counts as 1
    ay_write_reg(&ay, 6, 0xE0);
    EXPECT_EQ(ay.noise_period, 1);
    ay_write_reg(&ay, 11, 0);
    ay_write_reg(&ay, 12, 0);
    EXPECT_EQ(ay.env_period, 1);
    ay_write_reg(&ay, 11, 0x40);
    ay_write_reg(&ay, 12, 0x01);
    EXPECT_EQ(ay.env_period, 0x0140);
    ay_write_reg(&ay, 13, 0xFE);
    EXPECT_EQ(ay.regs[13], 0x0E);

    // Registers above 15 are ignored.
    uint8_t before[16];
    std::copy(ay.regs, ay.regs + 16, before);
    ay_write_reg(&ay, 16, 0x55);
    ay_write_reg(&ay, 255, 0x55);
    ay_write_reg(&ay, -1, 0x55);
    EXPECT_TRUE(std::equal(before, before + 16, ay.regs));
    EXPECT_EQ(ay.env_period, 0x0140);
}

TEST(Ay8910, ReadRegisterPorts)
{
    uint8_t regs[16] = {};
    for (int r = 0; r < 16; r++)
        regs[r] = 0xA5;
    regs[14] = 0x5A;
    regs[15] = 0x3C;

    regs[7] = 0x3F;  // both ports input
    EXPECT_EQ(ay_read_reg(regs, 14), 0xFF);
    EXPECT_EQ(ay_read_reg(regs, 15), 0xFF);
    regs[7] = 0x7F;  // port A output
    EXPECT_EQ(ay_read_reg(regs, 14), 0x5A);
    EXPECT_EQ(ay_read_reg(regs, 15), 0xFF);
    regs[7] = 0xBF;  // port B output
    EXPECT_EQ(ay_read_reg(regs, 14), 0xFF);
    EXPECT_EQ(ay_read_reg(regs, 15), 0x3C);

    // R0-R13 read back masked.
    regs[7] = 0xFF;
    for (int r = 0; r < 14; r++)
        EXPECT_EQ(ay_read_reg(regs, r), r == 7 ? 0xFF : (0xA5 & ay_reg_mask[r])) << "R" << r;
    EXPECT_EQ(ay_read_reg(regs, 16), 0xFF);
}

TEST(Ay8910, ToneFlipsEveryPeriodTicks)
{
    ay8910 ay = make_ay();
    ay_write_reg(&ay, 4, 9);  // channel C period 9
    ay_tick(&ay);             // counter starts at 0: reload and flip
    EXPECT_EQ(ay.tone_out[2], 1);
    for (int flip = 0; flip < 10; flip++) {
        uint8_t before = ay.tone_out[2];
        for (int i = 0; i < 8; i++) {
            ay_tick(&ay);
            ASSERT_EQ(ay.tone_out[2], before);
        }
        ay_tick(&ay);
        ASSERT_NE(ay.tone_out[2], before);
    }
}

TEST(Ay8910, NoiseShiftRegister)
{
    ay8910 ay = make_ay();
    ay_write_reg(&ay, 6, 3);
    uint32_t ref = 1;
    int shifts = 0;
    for (int t = 1; t <= 600; t++) {
        uint32_t before = ay.noise_shift;
        ay_tick(&ay);
        if (ay.noise_shift != before) {
            // One shift every 2 x noise period ticks (see ay8910.h), the first at once.
            EXPECT_EQ((t - 1) % 6, 0) << "tick " << t;
            uint32_t old = ref;
            ref = (old >> 1) | (((old ^ (old >> 3)) & 1) << 16);
            ASSERT_EQ(ay.noise_shift, ref);
            ASSERT_EQ(ay.noise_out, (old >> 1) & 1);
            shifts++;
        }
    }
    EXPECT_EQ(shifts, 100);

    // A 17-bit maximal-length sequence.
    uint32_t r = 1;
    int period = 0;
    do {
        r = (r >> 1) | (((r ^ (r >> 3)) & 1) << 16);
        period++;
    } while (r != 1 && period < 200000);
    EXPECT_EQ(period, 131071);
}

TEST(Ay8910, EnvelopeTriangle0E)
{
    ay8910 ay = make_ay();
    ay_write_reg(&ay, 11, 1);
    ay_write_reg(&ay, 13, 0x0E);  // continue, attack, alternate
    std::vector<int> levels{ay_env_level(&ay)};
    for (int t = 0; t < 160; t++) {
        ay_tick(&ay);
        levels.push_back(ay_env_level(&ay));
    }
    for (int t = 0; t < 32; t++) {
        EXPECT_EQ(levels[t], t);             // up
        EXPECT_EQ(levels[32 + t], 31 - t);   // down
        EXPECT_EQ(levels[64 + t], t);        // up again
        EXPECT_EQ(levels[96 + t], 31 - t);
    }
    for (size_t t = 1; t < levels.size(); t++)
        EXPECT_LE(std::abs(levels[t] - levels[t - 1]), 1);
}

TEST(Ay8910, Envelope09FallsOnceAndHoldsAtZero)
{
    ay8910 ay = make_ay();
    ay_write_reg(&ay, 11, 1);
    ay_write_reg(&ay, 13, 0x09);  // continue, hold
    EXPECT_EQ(ay_env_level(&ay), 31);
    for (int t = 1; t < 32; t++) {
        ay_tick(&ay);
        EXPECT_EQ(ay_env_level(&ay), 31 - t);
    }
    for (int t = 0; t < 500; t++) {
        ay_tick(&ay);
        ASSERT_EQ(ay_env_level(&ay), 0);
    }
    EXPECT_EQ(ay.env_holding, 1);

    // Writing R13 again, with the same value, restarts the envelope.
    ay_write_reg(&ay, 13, 0x09);
    EXPECT_EQ(ay.env_holding, 0);
    EXPECT_EQ(ay_env_level(&ay), 31);
    ay_tick(&ay);
    EXPECT_EQ(ay_env_level(&ay), 30);
}

TEST(Ay8910, AllSixteenEnvelopeShapes)
{
    for (int shape = 0; shape < 16; shape++) {
        ay8910 ay = make_ay();
        ay_write_reg(&ay, 11, 1);
        ay_write_reg(&ay, 13, static_cast<uint8_t>(shape));
        for (int t = 0; t < 200; t++) {
            ASSERT_EQ(ay_env_level(&ay), expected_env(shape, t))
                << "shape " << shape << " tick " << t;
            ay_tick(&ay);
        }
    }
}

TEST(Ay8910, EnvelopeStepsEveryPeriodTicks)
{
    ay8910 ay = make_ay();
    ay_write_reg(&ay, 11, 3);
    ay_write_reg(&ay, 13, 0x0C);  // rising sawtooth
    for (int t = 1; t <= 3 * 40; t++) {
        ay_tick(&ay);
        ASSERT_EQ(ay_env_level(&ay), (t / 3) % 32) << "tick " << t;
    }
}

TEST(Ay8910, MixerEnableRule)
{
    ay8910 ay = make_ay();
    ay_write_reg(&ay, 8, 0x0F);  // channel A volume 15 -> level 31
    const int full = ay_amp_table[31];
    struct Case {
        uint8_t r7;
        uint8_t tone, noise;
        bool on;
    } cases[] = {
        {0x09, 0, 0, true},  {0x09, 1, 1, true},   // tone and noise off: always on
        {0x08, 0, 0, false}, {0x08, 1, 0, true},   // tone only
        {0x01, 0, 0, false}, {0x01, 0, 1, true},   // noise only
        {0x00, 1, 0, false}, {0x00, 0, 1, false},  // both: AND
        {0x00, 1, 1, true},
    };
    for (const Case& c : cases) {
        ay_write_reg(&ay, 7, static_cast<uint8_t>(c.r7 | 0x36));  // B and C off
        ay.tone_out[0] = c.tone;
        ay.tone_out[1] = ay.tone_out[2] = 0;
        ay.noise_out = c.noise;
        EXPECT_EQ(ay_mix(&ay), c.on ? full : 0)
            << "R7 " << int(c.r7) << " tone " << int(c.tone) << " noise " << int(c.noise);
    }
}

TEST(Ay8910, ChannelLevels)
{
    ay8910 ay = make_ay();
    ay_write_reg(&ay, 7, 0x3F);  // every channel always on
    for (int v = 0; v < 16; v++) {
        ay_write_reg(&ay, 9, static_cast<uint8_t>(v));
        EXPECT_EQ(ay_mix(&ay), v ? ay_amp_table[2 * v + 1] : 0) << "volume " << v;
    }
    // Bit 4: follow the envelope.
    ay_write_reg(&ay, 9, 0x10);
    ay_write_reg(&ay, 11, 1);
    ay_write_reg(&ay, 13, 0x0D);  // rise and hold at 31
    for (int t = 0; t < 40; t++) {
        EXPECT_EQ(ay_mix(&ay), ay_amp_table[ay_env_level(&ay)]);
        ay_tick(&ay);
    }
    EXPECT_EQ(ay_mix(&ay), ay_amp_table[31]);
    // All three at full volume: the largest output, never negative.
    ay_write_reg(&ay, 8, 0x0F);
    ay_write_reg(&ay, 10, 0x1F);
    EXPECT_EQ(ay_mix(&ay), 3 * 6553);
    ay_write_reg(&ay, 7, 0x00);
    ay_write_reg(&ay, 6, 1);
    ay_write_reg(&ay, 0, 1);
    ay_write_reg(&ay, 2, 2);
    ay_write_reg(&ay, 4, 3);
    for (int t = 0; t < 10000; t++) {
        ay_tick(&ay);
        int v = ay_mix(&ay);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 3 * 6553);
    }
}

TEST(Ay8910, ToneFrequencyThroughTheMixer)
{
    // R0-R1 = 254: 111 860.8 / 254 = 440.4 Hz (the SGM clocks the AY at
    // 1.79 MHz; the debugger's sound report uses the same formula).
    auto p = std::make_unique<psg>();
    psg_reset(p.get(), k_clock, k_rate, 1);
    psg_write_ay(p.get(), 0, 0, 254);
    psg_write_ay(p.get(), 0, 1, 0);
    psg_write_ay(p.get(), 0, 7, 0x3E);  // tone A only
    psg_write_ay(p.get(), 0, 8, 0x0F);
    psg_publish(p.get(), k_clock);
    std::vector<int16_t> buf(k_rate);
    psg_render(p.get(), buf.data(), k_rate);
    int changes = 0;
    for (size_t i = 1; i < buf.size(); i++)
        changes += buf[i] != buf[i - 1];
    EXPECT_NEAR(changes, 2.0 * 111860.8 / 254, 2.0);
    for (int16_t s : buf)
        ASSERT_TRUE(s == 0 || s == 6553) << s;
}

TEST(Ay8910, EnvelopeRampDuration)
{
    // One ramp of shape 0x0C lasts 256 x EP clocks of the 1.79 MHz chip:
    // with EP = 100, 14.3 ms, i.e. about 70 ramps a second.
    auto p = std::make_unique<psg>();
    psg_reset(p.get(), k_clock, k_rate, 1);
    psg_write_ay(p.get(), 0, 7, 0x3F);
    psg_write_ay(p.get(), 0, 8, 0x10);
    psg_write_ay(p.get(), 0, 11, 100);
    psg_write_ay(p.get(), 0, 13, 0x0C);
    std::vector<int16_t> buf(k_rate);
    psg_render(p.get(), buf.data(), k_rate);
    int wraps = 0;
    for (size_t i = 1; i < buf.size(); i++)
        wraps += buf[i] < buf[i - 1];
    EXPECT_NEAR(wraps, (k_clock / 2.0) / (256.0 * 100), 1.0);
}

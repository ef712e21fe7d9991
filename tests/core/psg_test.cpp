// The sound mixer: event ring, sample timing, jump ahead, threads.
#include "core/psg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Processor clock in Hz and output sample rate, shared by every test and by cycles_at.
constexpr uint32_t k_clock = 3579545;
constexpr int k_rate = 44100;

// The first processor cycle whose sample time is `sample`.
uint64_t cycles_at(uint64_t sample)
{
    // Ceiling division, the inverse of the mixer's floor of cycles x rate / clock. For sample 100:
    // (357954500 + 44099) / 44100 = 8117, and 8117 maps back to 100 while 8116 maps to 99.
    return (sample * k_clock + k_rate - 1) / k_rate;
}

// The AY is off unless asked for, so by default only the SN76489 is heard.
std::unique_ptr<psg> make_psg(int ay_enabled = 0)
{
    auto p = std::make_unique<psg>();
    psg_reset(p.get(), k_clock, k_rate, ay_enabled);
    return p;
}

uint32_t queued(const psg* p)
{
    // Write minus read, masked, counts the queued events. The mask requires PSG_RING_SIZE to be a
    // power of two. One slot is always left empty, so a full ring holds PSG_RING_SIZE - 1 (8191
    // below).
    return (p->ring_write.load() - p->ring_read.load()) & (PSG_RING_SIZE - 1);
}

std::vector<int16_t> render(psg* p, int count)
{
    std::vector<int16_t> buf(count);
    psg_render(p, buf.data(), count);
    return buf;
}

}  // namespace

TEST(PsgReset, ParametersAndSteps)
{
    auto p = make_psg(1);
    EXPECT_EQ(p->clock_hz, k_clock);
    EXPECT_EQ(p->rate, k_rate);
    EXPECT_EQ(p->ay_enabled, 1);
    // Chip ticks per sample with 16 fraction bits: (3579545 >> 4) << 16 = 14661779456, divided by
    // 44100 gives 332466, about 5.07 ticks.
    EXPECT_EQ(p->sn_step, ((uint64_t(k_clock) >> 4) << 16) / k_rate);
    EXPECT_EQ(p->sn_step, 332466u);
    EXPECT_EQ(p->ay_step, p->sn_step);  // the AY ticks at clock / 16 too (psg.h)
    EXPECT_EQ(p->render_pos.load(), 0u);
    EXPECT_EQ(p->publish_limit.load(), 0u);
    EXPECT_EQ(queued(p.get()), 0u);

    // A zero or negative rate falls back to 44100.
    psg_reset(p.get(), k_clock, 0, 0);
    EXPECT_EQ(p->rate, 44100);
    psg_reset(p.get(), k_clock, -5, 0);
    EXPECT_EQ(p->rate, 44100);
    psg_reset(p.get(), k_clock, 48000, 0);
    EXPECT_EQ(p->sn_step, ((uint64_t(k_clock) >> 4) << 16) / 48000);
}

TEST(PsgReset, ClearsQueueAndChips)
{
    auto p = make_psg();
    psg_write_sn(p.get(), 0, 0x90);
    psg_write_sn(p.get(), 100000, 0x81);
    psg_publish(p.get(), 100000);
    render(p.get(), 10);
    psg_reset(p.get(), k_clock, k_rate, 0);
    EXPECT_EQ(queued(p.get()), 0u);
    EXPECT_EQ(p->ring_write.load(), 0u);
    EXPECT_EQ(p->render_pos.load(), 0u);
    // Reset leaves every attenuation at 15, so the rendering below must be silent.
    EXPECT_EQ(p->sn.atten[0], 15);
    for (int16_t s : render(p.get(), 100))
        ASSERT_EQ(s, 0);
}

TEST(PsgTiming, WriteTakesEffectAtItsSampleTime)
{
    auto p = make_psg();
    psg_write_sn(p.get(), cycles_at(100), 0x90);  // tone 0 attenuation 0
    // The ring stores sample times, not cycles: cycle 8117 is stored as sample 100.
    EXPECT_EQ(p->ring[0].time, 100u);
    EXPECT_EQ(p->ring[0].kind, PSG_EVENT_SN);
    EXPECT_EQ(p->ring[0].value, 0x90);
    psg_write_sn(p.get(), cycles_at(100) - 1, 0x9F);
    EXPECT_EQ(p->ring[1].time, 99u);  // (64-bit) cycles x rate / clock, rounded down
    // 735 samples is one sixtieth of a second at 44100.
    psg_publish(p.get(), cycles_at(735));
    EXPECT_EQ(p->publish_limit.load(), 735u);

    auto p2 = make_psg();
    psg_write_sn(p2.get(), cycles_at(100), 0x90);
    std::vector<int16_t> buf = render(p2.get(), 200);
    // Silent before sample 100. From 100 on, the tone swings between +6553 and -6553, hence abs.
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(buf[i], 0) << i;
    for (int i = 100; i < 200; i++)
        ASSERT_EQ(std::abs(buf[i]), 6553) << i;
    EXPECT_EQ(p2->render_pos.load(), 200u);
}

TEST(PsgTiming, LargeCycleCountsStayExact)
{
    // Ten hours of emulation: still exact in 64 bits.
    auto p = make_psg();
    // 1587600017 samples times 3579545 is about 5.7e15, far past 32 bits, so the conversion must
    // stay in 64 bits.
    uint64_t sample = uint64_t(k_rate) * 3600 * 10 + 17;
    psg_write_sn(p.get(), cycles_at(sample), 0x90);
    EXPECT_EQ(p->ring[0].time, sample);
    psg_publish(p.get(), cycles_at(sample));
    EXPECT_EQ(p->publish_limit.load(), sample);
}

TEST(PsgTiming, RenderDoesNotWaitForTheEmulation)
{
    auto p = make_psg();
    psg_publish(p.get(), 0);
    render(p.get(), 1000);  // far past publish_limit: rendered anyway
    EXPECT_EQ(p->render_pos.load(), 1000u);
    // A write that arrives with an older time is applied at the next sample.
    psg_write_sn(p.get(), cycles_at(500), 0x90);
    std::vector<int16_t> buf = render(p.get(), 1);
    EXPECT_EQ(std::abs(buf[0]), 6553);
    EXPECT_EQ(queued(p.get()), 0u);
}

TEST(PsgTiming, WritesApplyInOrder)
{
    auto p = make_psg();
    // Writes with the same time are applied in queue order, so the last one (attenuation 5) wins.
    psg_write_sn(p.get(), cycles_at(10), 0x93);
    psg_write_sn(p.get(), cycles_at(10), 0x97);
    psg_write_sn(p.get(), cycles_at(10), 0x95);
    render(p.get(), 11);
    EXPECT_EQ(p->sn.atten[0], 5);
}

TEST(PsgRing, DropsWritesWhenFull)
{
    auto p = make_psg();
    // 8190 writes plus the next one reach 8191, the full mark. After that, writes are refused
    // rather than overwriting queued ones.
    for (int i = 0; i < 8190; i++)
        psg_write_sn(p.get(), 0, 0x9F);
    psg_write_sn(p.get(), 0, 0x95);  // the 8 191st write fills the ring
    EXPECT_EQ(queued(p.get()), 8191u);
    psg_write_sn(p.get(), 0, 0x90);  // lost
    psg_write_sn(p.get(), 0, 0x91);  // lost
    EXPECT_EQ(queued(p.get()), 8191u);

    render(p.get(), 1);
    EXPECT_EQ(queued(p.get()), 0u);
    EXPECT_EQ(p->sn.atten[0], 5);  // the dropped writes never arrive

    // Once the renderer has caught up, writes are accepted again, across the wrap.
    for (int i = 0; i < 100; i++)
        psg_write_sn(p.get(), 0, static_cast<uint8_t>(0x90 | (i % 16)));
    psg_write_sn(p.get(), 0, 0x93);
    EXPECT_EQ(queued(p.get()), 101u);
    render(p.get(), 1);
    EXPECT_EQ(p->sn.atten[0], 3);
    EXPECT_EQ(queued(p.get()), 0u);
}

TEST(PsgRing, AyWritesTravelThroughTheRing)
{
    auto p = make_psg(1);
    psg_write_ay(p.get(), cycles_at(5), 7, 0x3F);
    psg_write_ay(p.get(), cycles_at(5), 9, 0x0F);
    // A register number above 15 is still queued; only the chip disregards it.
    psg_write_ay(p.get(), cycles_at(5), 20, 0x0F);  // ignored by the chip
    EXPECT_EQ(p->ring[1].kind, PSG_EVENT_AY);
    EXPECT_EQ(p->ring[1].reg, 9);
    std::vector<int16_t> buf = render(p.get(), 10);
    EXPECT_EQ(buf[4], 0);
    // cycles_at(5) lands exactly on sample 5, so sample 4 is still silent.
    EXPECT_EQ(buf[5], 6553);
    EXPECT_EQ(p->ay.regs[7], 0x3F);
}

TEST(PsgMix, AyOnlyWhenEnabled)
{
    // AY writes are queued and applied either way; they only reach the output when ay_enabled is
    // set.
    for (int enabled = 0; enabled < 2; enabled++) {
        auto p = make_psg(enabled);
        psg_write_ay(p.get(), 0, 7, 0x3F);
        psg_write_ay(p.get(), 0, 8, 0x0F);
        std::vector<int16_t> buf = render(p.get(), 50);
        for (int16_t s : buf)
            ASSERT_EQ(s, enabled ? 6553 : 0);
    }
}

TEST(PsgMix, ClampsTheSum)
{
    auto p = make_psg(1);
    const uint8_t sn[] = {0x81, 0x90, 0xA1, 0xB0, 0xC1, 0xD0, 0xE4, 0xF0};
    for (uint8_t v : sn)
        psg_write_sn(p.get(), 0, v);
    psg_write_ay(p.get(), 0, 7, 0x3F);
    for (int r = 8; r <= 10; r++)
        psg_write_ay(p.get(), 0, static_cast<uint8_t>(r), 0x0F);
    // With every channel loud, the peak of the sum overflows int16 and is clamped to 32767, while
    // the trough stays within range and comes out unclamped.
    std::vector<int16_t> buf = render(p.get(), 20000);
    int16_t hi = *std::max_element(buf.begin(), buf.end());
    int16_t lo = *std::min_element(buf.begin(), buf.end());
    EXPECT_EQ(hi, 32767);          // 26 212 + 19 659 clamped
    EXPECT_EQ(lo, -26212 + 19659);
}

TEST(PsgJumpAhead, StallRestarts50msBehindAndAppliesSkippedWrites)
{
    auto p = make_psg();
    // The render position 0 is 44100 samples behind the publish limit, more than 8820 (200 ms), so
    // rendering restarts at 44100 - 2205 = 41895 (50 ms behind). Writes at or before 41895 are
    // applied at once; the one at 41896 waits for its sample.
    psg_write_sn(p.get(), cycles_at(1000), 0x90);   // skipped over: applied at once
    psg_write_sn(p.get(), cycles_at(41895), 0xB4);  // exactly at the restart point
    psg_write_sn(p.get(), cycles_at(41896), 0xD6);  // after it
    psg_publish(p.get(), cycles_at(44100));         // one second of emulation
    EXPECT_EQ(p->publish_limit.load(), 44100u);

    render(p.get(), 1);
    EXPECT_EQ(p->render_pos.load(), 44100u - 2205u + 1u);
    EXPECT_EQ(p->sn.atten[0], 0);
    EXPECT_EQ(p->sn.atten[1], 4);
    EXPECT_EQ(p->sn.atten[2], 15);
    EXPECT_EQ(queued(p.get()), 1u);

    render(p.get(), 1);
    EXPECT_EQ(p->sn.atten[2], 6);
    EXPECT_EQ(queued(p.get()), 0u);

    // Caught up: no further jump while within 200 ms.
    render(p.get(), 100);
    // 41897 + 100 = 41997, which is 2103 behind the limit, well under 8820, so no jump.
    EXPECT_EQ(p->render_pos.load(), 41997u);
}

TEST(PsgJumpAhead, OnlyWhenMoreThan8820Behind)
{
    auto p = make_psg();
    // Exactly 8820 behind does not trigger a jump; the limit must be exceeded.
    psg_publish(p.get(), cycles_at(8820));
    render(p.get(), 1);
    EXPECT_EQ(p->render_pos.load(), 1u);  // 8 820 behind: no jump

    psg_publish(p.get(), cycles_at(8822));
    render(p.get(), 1);  // 8 821 behind: jump to 8 822 - 2 205
    EXPECT_EQ(p->render_pos.load(), 8822u - 2205u + 1u);

    // Renderer ahead of the emulation: never jumps backwards.
    auto q = make_psg();
    // Rendering 20000 samples first puts the renderer far ahead of the later publish at sample
    // 100.
    render(q.get(), 20000);
    psg_publish(q.get(), cycles_at(100));
    render(q.get(), 1);
    EXPECT_EQ(q->render_pos.load(), 20001u);
}

namespace {

// One emulation thread queueing writes and publishing frames while an audio
// thread renders; afterwards the chips must hold exactly what was written.
void run_producer_and_renderer()
{
    auto p = make_psg(1);
    // The shadow chips receive the same writes directly, giving the expected final registers to
    // compare against.
    sn76489 shadow_sn;
    sn_reset(&shadow_sn);
    uint8_t shadow_ay[16] = {};
    std::atomic<bool> done{false};
    std::atomic<uint64_t> rendered{0};

    // Renders 256-sample blocks until told to stop, then drains whatever is still queued.
    std::thread audio([&] {
        std::vector<int16_t> buf(256);
        while (!done.load(std::memory_order_acquire)) {
            psg_render(p.get(), buf.data(), static_cast<int>(buf.size()));
            rendered.fetch_add(buf.size(), std::memory_order_relaxed);
            std::this_thread::yield();
        }
        // Drain what is left.
        for (int i = 0; i < 10000 && queued(p.get()) != 0; i++)
            psg_render(p.get(), buf.data(), static_cast<int>(buf.size()));
    });

    // Start once the renderer runs, so that the two really overlap.
    while (rendered.load(std::memory_order_relaxed) == 0)
        std::this_thread::yield();
    uint64_t cycles = 0;
    for (int frame = 0; frame < 300; frame++) {
        for (int k = 0; k < 40; k++) {
            cycles += 1493;
            // Keep every write: wait for room rather than have it dropped.
            while (((p->ring_write.load(std::memory_order_relaxed) + 1) & (PSG_RING_SIZE - 1)) ==
                   p->ring_read.load(std::memory_order_acquire))
                std::this_thread::yield();
            // Every fourth write goes to the AY, and the rest to the SN76489.
            if (k % 4 == 3) {
                uint8_t reg = static_cast<uint8_t>((frame + k) % 16);
                uint8_t value = static_cast<uint8_t>(frame * 7 + k);
                psg_write_ay(p.get(), cycles, reg, value);
                // The shadow keeps only the bits ay_reg_mask allows, since the chip's register is
                // compared against it.
                shadow_ay[reg] = value & ay_reg_mask[reg];
            } else {
                uint8_t value = static_cast<uint8_t>((frame * 40 + k) * 37);
                psg_write_sn(p.get(), cycles, value);
                sn_write_reg(&shadow_sn, value);
            }
        }
        psg_publish(p.get(), cycles);
        std::this_thread::yield();
        if (frame % 50 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done.store(true, std::memory_order_release);
    audio.join();

    // After the drain loop the ring must be empty, so every queued write has reached the chips.
    EXPECT_EQ(queued(p.get()), 0u);
    EXPECT_GT(rendered.load(), 0u);
    EXPECT_EQ(p->sn.latched, shadow_sn.latched);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(p->sn.period[i], shadow_sn.period[i]);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(p->sn.atten[i], shadow_sn.atten[i]);
    EXPECT_EQ(p->sn.noise_ctl, shadow_sn.noise_ctl);
    for (int r = 0; r < 16; r++)
        EXPECT_EQ(p->ay.regs[r], shadow_ay[r]) << "R" << r;
}

}  // namespace

TEST(PsgThreads, ProducerAndRendererRunConcurrently)
{
    // Several rounds: each overlaps the two threads differently.
    for (int round = 0; round < 5; round++) {
        SCOPED_TRACE(round);
        run_producer_and_renderer();
    }
}

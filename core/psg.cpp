/*
 * Queues sound-chip register writes from the emulation thread in a single-producer/single-consumer
 * ring, each stamped with the output sample at which it takes effect, and replays them on the
 * audio thread while synthesising. psg_queue and psg_publish only convert cycles to sample times
 * and store them. psg_render walks samples from render_pos, calls psg_apply_until before each
 * sample to apply the writes now due, and steps both chips by fixed-point phase. It then stores
 * ring_read and render_pos. psg_reset has to run before either side starts.
 */
#include "core/psg.h"

namespace {

// Wraps indices because the size is a power of two, e.g. (8191 + 1) & 8191 = 0.
constexpr uint32_t k_ring_mask = PSG_RING_SIZE - 1;
// psg_reset uses these when it is given a zero clock or a rate below 1.
constexpr uint32_t k_default_clock = 3579545;
constexpr int k_default_rate = 44100;

static_assert((PSG_RING_SIZE & k_ring_mask) == 0, "ring size must be a power of two");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "publish_limit must be one store");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "ring counters must be lock-free");

// Truncates toward the earlier sample: with the defaults, 3 579 545 cycles give sample 44 100 and
// 100 cycles give sample 1 (4 410 000 / 3 579 545).
uint64_t psg_sample_time(const psg* p, uint64_t cycles)
{
    return cycles * static_cast<uint64_t>(p->rate) / p->clock_hz;
}

// A 16.16 ratio: with the default clock ticks_per_second is 223 721, and at 44 100 Hz the result
// is 332 466, about 5.07 ticks per sample.
uint32_t psg_step(uint32_t ticks_per_second, int rate)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(ticks_per_second) << 16) /
                                 static_cast<uint64_t>(rate));
}

void psg_queue(psg* p, uint64_t cycles, uint8_t kind, uint8_t reg, uint8_t value)
{
    // Relaxed is enough here because only the producer stores ring_write.
    uint32_t w = p->ring_write.load(std::memory_order_relaxed);
    uint32_t next = (w + 1) & k_ring_mask;
    // One slot always stays empty so that full differs from empty, so at most 8 191 writes are
    // queued. The acquire pairs with psg_render's release of ring_read, so a slot is reused only
    // after the consumer has read it.
    if (next == p->ring_read.load(std::memory_order_acquire))
        return;  // full: the write is lost
    psg_event& ev = p->ring[w];
    ev.time = psg_sample_time(p, cycles);
    ev.kind = kind;
    ev.reg = reg;
    ev.value = value;
    // The release makes the event's fields visible before the consumer can see the new index.
    p->ring_write.store(next, std::memory_order_release);
}

// Apply, in order, every queued write whose time is at most `pos`. `rd` is the
// consumer's read index and `wr` its last view of ring_write; both are updated.
void psg_apply_until(psg* p, uint32_t* rd, uint32_t* wr, uint64_t pos)
{
    for (;;) {
        // The shared index is reloaded only once the cached view is used up, which saves an atomic
        // load for each event.
        if (*rd == *wr) {
            *wr = p->ring_write.load(std::memory_order_acquire);
            if (*rd == *wr)
                return;
        }
        const psg_event& ev = p->ring[*rd];
        // An event whose time equals pos is applied before sample pos is rendered. The loop stops
        // at the first later event, even if one behind it carries an earlier time.
        if (ev.time > pos)
            return;
        if (ev.kind == PSG_EVENT_SN)
            sn_write_reg(&p->sn, ev.value);
        else
            ay_write_reg(&p->ay, ev.reg, ev.value);
        *rd = (*rd + 1) & k_ring_mask;
    }
}

}  // namespace

void psg_reset(psg* p, uint32_t clock_hz, int rate, int ay_enabled)
{
    p->ay_enabled = ay_enabled;
    p->clock_hz = clock_hz ? clock_hz : k_default_clock;
    p->rate = rate >= 1 ? rate : k_default_rate;

    p->ring_write.store(0, std::memory_order_relaxed);
    p->publish_limit.store(0, std::memory_order_relaxed);
    for (psg_event& ev : p->ring)
        ev = psg_event{};
    p->ring_read.store(0, std::memory_order_relaxed);
    p->render_pos.store(0, std::memory_order_relaxed);

    p->sn_phase = 0;
    p->ay_phase = 0;
    // Both steps use clock_hz / 16, so each is 332 466 with the defaults.
    p->sn_step = psg_step(p->clock_hz >> 4, p->rate);
    p->ay_step = psg_step(p->clock_hz >> 4, p->rate);  // the AY's own clock / 8; see psg.h
    sn_reset(&p->sn);
    ay_reset(&p->ay);
}

void psg_write_sn(psg* p, uint64_t cycles, uint8_t value)
{
    psg_queue(p, cycles, PSG_EVENT_SN, 0, value);
}

void psg_write_ay(psg* p, uint64_t cycles, uint8_t reg, uint8_t value)
{
    psg_queue(p, cycles, PSG_EVENT_AY, reg, value);
}

void psg_publish(psg* p, uint64_t cycles)
{
    // Only the latest value is kept; psg_render reads it only to decide on a catch-up jump.
    p->publish_limit.store(psg_sample_time(p, cycles), std::memory_order_release);
}

void psg_render(psg* p, int16_t* buf, int count)
{
    uint64_t pos = p->render_pos.load(std::memory_order_relaxed);
    uint32_t rd = p->ring_read.load(std::memory_order_relaxed);
    uint32_t wr = p->ring_write.load(std::memory_order_acquire);

    // After a stall, catch up with the emulation instead of lagging behind it.
    uint64_t limit = p->publish_limit.load(std::memory_order_acquire);
    // Example: pos 1 000 and limit 20 000 give a gap of 19 000 > 8 820, so pos becomes 17 795 and
    // every write up to it is applied at once.
    if (limit > pos && limit - pos > PSG_MAX_LAG && limit > PSG_RESTART_LAG) {
        pos = limit - PSG_RESTART_LAG;
        psg_apply_until(p, &rd, &wr, pos);
    }

    // The phase is kept in a local copy and written back after the loop.
    uint32_t sn_phase = p->sn_phase;
    for (int i = 0; i < count; i++) {
        // Most samples have no write queued: one comparison and one load.
        if (rd != wr || rd != (wr = p->ring_write.load(std::memory_order_acquire)))
            psg_apply_until(p, &rd, &wr, pos);

        sn_phase += p->sn_step;
        // The integer part is the number of SN ticks for this sample; only the fraction carries
        // over.
        int v = sn_sample(&p->sn, sn_phase >> 16);
        sn_phase &= 0xFFFF;

        if (p->ay_enabled) {
            p->ay_phase += p->ay_step;
            // With a step of about 5.07 this loop runs 5 or 6 times for each sample.
            while (p->ay_phase >= 0x10000) {
                ay_tick(&p->ay);
                p->ay_phase -= 0x10000;
            }
            v += ay_mix(&p->ay);
        }

        // The SN and AY outputs are summed, so the total can leave the int16 range.
        if (v > 32767)
            v = 32767;
        else if (v < -32768)
            v = -32768;
        buf[i] = static_cast<int16_t>(v);
        pos++;
    }

    p->sn_phase = sn_phase;
    // The release lets the producer reuse these slots only after this thread has read them.
    p->ring_read.store(rd, std::memory_order_release);
    p->render_pos.store(pos, std::memory_order_relaxed);
}

// The sound mixer's part of a save state: both chips as the audio side has
// them, its phase accumulators and position, the emulation's published
// position and every write still queued between the two.
#include "core/psg.h"
#include "core/state_io.h"

namespace {

constexpr uint32_t k_ring_mask = PSG_RING_SIZE - 1;

// Gives the same value as psg_reset's step, e.g. 332 466 at the default clock and 44 100 Hz.
uint32_t step_for(uint32_t clock_hz, int rate) {
    return static_cast<uint32_t>((static_cast<uint64_t>(clock_hz >> 4) << 16) / static_cast<uint64_t>(rate));
}

}  // namespace

// The fields are written in exactly the order psg_state_load reads them back.
void psg_state_save(const psg* p, state_writer* w) {
    w->u32(static_cast<uint32_t>(p->rate));
    w->u64(p->render_pos.load(std::memory_order_relaxed));
    w->u64(p->publish_limit.load(std::memory_order_relaxed));
    w->u32(p->sn_phase);
    w->u32(p->ay_phase);
    sn_state_save(&p->sn, w);
    ay_state_save(&p->ay, w);
    const uint32_t rd = p->ring_read.load(std::memory_order_acquire);
    const uint32_t wr = p->ring_write.load(std::memory_order_acquire);
    // Counts queued events across the wrap: rd 8 190 and wr 3 give (3 - 8 190) & 8 191 = 5, which
    // are slots 8 190, 8 191, 0, 1 and 2.
    const uint32_t queued = (wr - rd) & k_ring_mask;
    w->u32(queued);
    for (uint32_t k = 0; k < queued; ++k) {
        const psg_event& ev = p->ring[(rd + k) & k_ring_mask];
        w->u64(ev.time);
        w->u8(ev.kind);
        w->u8(ev.reg);
        w->u8(ev.value);
    }
}

// Fills only `out`; the mixer is left untouched, so a refusal here changes nothing.
int psg_state_load(state_reader* r, const psg* p, psg_saved* out) {
    const uint32_t rate = r->u32();
    out->render_pos = r->u64();
    out->publish_limit = r->u64();
    out->sn_phase = r->u32();
    out->ay_phase = r->u32();
    if (sn_state_load(r, &out->sn) != 0 || ay_state_load(r, &out->ay) != 0) return -1;
    const uint32_t queued = r->u32();
    // A state saved at another rate is refused because its sample times would not match. Phases
    // must be pure fractions, and the count must fit the ring. Each event takes 11 bytes (8 + 1 +
    // 1 + 1), so a bad count fails here before any allocation.
    if (r->failed || rate != static_cast<uint32_t>(p->rate) || out->sn_phase >= 0x10000 ||
        out->ay_phase >= 0x10000 || queued >= PSG_RING_SIZE || queued * 11ull > r->left)
        return -1;
    out->events.resize(queued);
    for (psg_event& ev : out->events) {
        ev.time = r->u64();
        ev.kind = r->u8();
        ev.reg = r->u8();
        ev.value = r->u8();
        // Event kinds other than SN or AY are refused, as are AY register numbers above 15.
        if (ev.kind > PSG_EVENT_AY || ev.reg > 15) return -1;
    }
    return r->failed ? -1 : 0;
}

void psg_state_apply(psg* p, const psg_saved* s) {
    p->sn = s->sn;
    p->ay = s->ay;
    p->sn_phase = s->sn_phase;
    p->ay_phase = s->ay_phase;
    const uint32_t n = static_cast<uint32_t>(s->events.size());
    // The events go into slots 0 .. n-1, and n is below PSG_RING_SIZE because psg_state_load
    // checked it, so the ring restarts unwrapped.
    for (uint32_t k = 0; k < n; ++k) p->ring[k] = s->events[k];
    p->ring_read.store(0, std::memory_order_relaxed);
    p->ring_write.store(n, std::memory_order_release);
    p->render_pos.store(s->render_pos, std::memory_order_relaxed);
    p->publish_limit.store(s->publish_limit, std::memory_order_release);
    // The steps are not saved, so they are recomputed from the current clock and rate.
    psg_state_rebuild(p);
}

void psg_state_rebuild(psg* p) {
    p->sn_step = step_for(p->clock_hz, p->rate);
    p->ay_step = step_for(p->clock_hz, p->rate);  // the AY's own clock / 8; see psg.h
    ay_state_rebuild(&p->ay);
}

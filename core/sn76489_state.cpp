// The SN76489's part of a save state.
#include "core/sn76489.h"
#include "core/state_io.h"

void sn_state_save(const sn76489* chip, state_writer* w) {
    // The state of every channel, parked ones brought up to date in a copy.
    sn76489 synced = *chip;
    sn_sync(&synced);
    const sn76489* sn = &synced;
    for (int i = 0; i < 3; ++i) {
        w->u16(sn->period[i]);
        w->u16(static_cast<uint16_t>(sn->counter[i]));
        w->u8(sn->tone_out[i]);
    }
    w->bytes(sn->atten, sizeof sn->atten);
    w->u8(sn->noise_ctl);
    w->u16(sn->shift);
    w->u16(static_cast<uint16_t>(sn->noise_counter));
    w->u8(sn->noise_out);
    w->u8(sn->latched);
}

int sn_state_load(state_reader* r, sn76489* sn) {
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        sn->period[i] = r->u16();
        sn->counter[i] = static_cast<int16_t>(r->u16());
        sn->tone_out[i] = r->u8();
        ok = ok && sn->period[i] < 0x400 && sn->tone_out[i] <= 1;
    }
    r->bytes(sn->atten, sizeof sn->atten);
    for (uint8_t a : sn->atten) ok = ok && a <= 15;  // they index the amplitude table
    sn->noise_ctl = r->u8();
    sn->shift = r->u16();
    sn->noise_counter = static_cast<int16_t>(r->u16());
    sn->noise_out = r->u8();
    sn->latched = r->u8();
    ok = ok && sn->noise_ctl <= 7 && sn->shift < 0x8000 && sn->noise_out <= 1 && sn->latched <= 7;
    sn_state_loaded(sn);
    return (ok && !r->failed) ? 0 : -1;
}

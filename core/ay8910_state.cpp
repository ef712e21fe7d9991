// The AY-3-8910's part of a save state. The periods are not stored: they
// follow from the registers (ay_state_rebuild).
#include "core/ay8910.h"
#include "core/state_io.h"

// ay_state_load reads the same fields in the same order, so the two change together. The periods
// are left out because ay_state_rebuild derives them.
void ay_state_save(const ay8910* ay, state_writer* w) {
    w->bytes(ay->regs, sizeof ay->regs);
    for (int i = 0; i < 3; ++i) {
        w->u16(ay->tone_counter[i]);
        w->u8(ay->tone_out[i]);
    }
    w->u16(ay->noise_counter);
    w->u32(ay->noise_shift);
    w->u8(ay->noise_out);
    w->u16(ay->env_counter);
    // Packed as five bytes so the envelope takes one fixed-size run.
    const uint8_t env[5] = {ay->env_step, ay->env_attack, ay->env_alt, ay->env_holding, ay->env_held};
    w->bytes(env, sizeof env);
}

int ay_state_load(state_reader* r, ay8910* ay) {
    r->bytes(ay->regs, sizeof ay->regs);
    bool ok = true;
    // A bit outside a register's mask rejects the state, because ay_write_reg never stores such
    // bits.
    for (int k = 0; k < 16; ++k) ok = ok && (ay->regs[k] & ~ay_reg_mask[k]) == 0;
    for (int i = 0; i < 3; ++i) {
        ay->tone_counter[i] = r->u16();
        ay->tone_out[i] = r->u8();
        ok = ok && ay->tone_out[i] <= 1;
    }
    ay->noise_counter = r->u16();
    ay->noise_shift = r->u32();
    ay->noise_out = r->u8();
    ay->env_counter = r->u16();
    uint8_t env[5];
    r->bytes(env, sizeof env);
    ay->env_step = env[0];
    ay->env_attack = env[1];
    ay->env_alt = env[2];
    ay->env_holding = env[3];
    ay->env_held = env[4];
    // The envelope step and held level index the 32-level amplitude table.
    ok = ok && ay->noise_shift < (1u << 17) && ay->noise_out <= 1 && ay->env_step <= 31 && ay->env_attack <= 1 &&
         ay->env_alt <= 1 && ay->env_holding <= 1 && (ay->env_held == 0 || ay->env_held == 31);
    // Reader errors such as short input are folded in here. The fields are written into `ay` even
    // when the result is -1.
    return (ok && !r->failed) ? 0 : -1;
}

// Must run after a successful load, since the tone, noise and envelope periods are never read from
// the state. It applies the same rule as ay_write_reg, with 0 stored as 1.
void ay_state_rebuild(ay8910* ay) {
    for (int ch = 0; ch < 3; ++ch) {
        const unsigned p = ay->regs[ch * 2] | ((ay->regs[ch * 2 + 1] & 0x0F) << 8);
        ay->tone_period[ch] = static_cast<uint16_t>(p ? p : 1);
    }
    const unsigned np = ay->regs[6] & 0x1F;
    ay->noise_period = static_cast<uint8_t>(np ? np : 1);
    const unsigned ep = ay->regs[11] | (ay->regs[12] << 8);
    ay->env_period = static_cast<uint16_t>(ep ? ep : 1);
}

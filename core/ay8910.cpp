/*
 * Emulates the AY-3-8910's register file and its tone, noise and envelope counters. ay_write_reg
 * stores each value masked and at once recomputes the period it feeds, so ay_tick only reads the
 * stored periods; a write of R13 also restarts the envelope. ay_tick moves every counter by one
 * step through the shared ay_count rule and updates the tone, noise and envelope state.
 * ay_env_level and ay_mix turn that state and the registers into an output level, so they reflect
 * the ticks run so far. ay_reset sets every period to 1 before the first tick.
 */
#include "core/ay8910.h"

namespace {

void ay_env_restart(ay8910* ay)
{
    ay->env_step = 0;
    // The attack bit fixes the ramp's direction in ay_env_level: with attack 1 and alt 0 the level
    // is the step itself and rises from 0; with attack 0 it is 31 minus the step and falls from
    // 31.
    ay->env_attack = (ay->regs[13] >> 2) & 1;
    ay->env_alt = 0;
    ay->env_holding = 0;
    ay->env_held = 0;
    // Starting at the full period makes the first envelope step come after env_period ticks, as
    // later ones do.
    ay->env_counter = ay->env_period;
}

// Tone, noise and envelope counters share one rule: count down, and when the
// counter was 1 or less, reload it and report an event.
bool ay_count(uint16_t* counter, uint16_t reload)
{
    // A counter loaded with 3 goes 3, 2, 1 and reports on the third tick, so an event comes every
    // `reload` ticks. A counter of 0 also counts as expired.
    if (*counter <= 1) {
        *counter = reload;
        return true;
    }
    --*counter;
    return false;
}

}  // namespace

void ay_reset(ay8910* ay)
{
    *ay = ay8910{};
    // Period 1 is what ay_write_reg stores for a register value of 0.
    for (int i = 0; i < 3; i++)
        ay->tone_period[i] = 1;
    ay->noise_period = 1;
    // The noise register needs a nonzero seed: from 0 the feedback is always 0 and the register
    // never leaves 0.
    ay->noise_shift = 1;
    ay->env_period = 1;
    ay_env_restart(ay);
}

void ay_write_reg(ay8910* ay, int reg, uint8_t value)
{
    if (reg < 0 || reg > 15)
        return;
    ay->regs[reg] = value & ay_reg_mask[reg];
    if (reg <= 5) {
        int ch = reg / 2;
        // Example: R0 = 0x34 and R1 = 0x12 give 0x234 = 564 ticks between flips.
        unsigned p = ay->regs[ch * 2] | ((ay->regs[ch * 2 + 1] & 0x0F) << 8);
        ay->tone_period[ch] = static_cast<uint16_t>(p ? p : 1);
    } else if (reg == 6) {
        unsigned p = ay->regs[6] & 0x1F;
        ay->noise_period = static_cast<uint8_t>(p ? p : 1);
    } else if (reg == 11 || reg == 12) {
        unsigned p = ay->regs[11] | (ay->regs[12] << 8);
        ay->env_period = static_cast<uint16_t>(p ? p : 1);
    } else if (reg == 13) {
        ay_env_restart(ay);
    }
}

uint8_t ay_read_reg(const uint8_t regs[16], int reg)
{
    if (reg < 0 || reg > 15)
        return 0xFF;
    // For R14 the shift is 14 - 8 = 6, for R15 it is 7; registers up to 13 stop the test before
    // the shift is evaluated.
    if (reg <= 13 || (regs[7] >> (reg - 8)) & 1)  // R14: R7 bit 6, R15: bit 7
        return regs[reg] & ay_reg_mask[reg];
    return 0xFF;
}

void ay_tick(ay8910* ay)
{
    for (int i = 0; i < 3; i++) {
        if (ay_count(&ay->tone_counter[i], ay->tone_period[i]))
            ay->tone_out[i] ^= 1;
    }

    // The noise generator runs at half the tone counters' rate.
    if (ay_count(&ay->noise_counter, static_cast<uint16_t>(2 * ay->noise_period))) {
        uint32_t old = ay->noise_shift;
        // Feedback is bit 0 XOR bit 3, fed in at bit 16; the output is the old bit 1, the new bit
        // 0.
        ay->noise_shift = (old >> 1) | (((old ^ (old >> 3)) & 1) << 16);
        ay->noise_out = static_cast<uint8_t>((old >> 1) & 1);
    }

    // While holding, the counter still reloads but the step no longer moves.
    if (ay_count(&ay->env_counter, ay->env_period) && !ay->env_holding) {
        // Past step 31 a ramp ends. Without the continue bit the envelope holds at 0; with it, the
        // alternate bit flips the direction and the hold bit freezes the level.
        if (++ay->env_step > 31) {
            uint8_t shape = ay->regs[13];
            if (shape & 0x08) {
                if (shape & 0x02)
                    ay->env_alt ^= 1;
                if (shape & 0x01) {
                    ay->env_step = 31;
                    ay->env_holding = 1;
                    // The held level is 31 when R13 bits 1 and 2 differ, else 0. Example: 0x0D
                    // gives 31, 0x09 gives 0.
                    ay->env_held = static_cast<uint8_t>(31 * (((shape >> 1) ^ (shape >> 2)) & 1));
                } else {
                    ay->env_step = 0;
                }
            } else {
                ay->env_step = 31;
                ay->env_holding = 1;
                ay->env_held = 0;
            }
        }
    }
}

int ay_env_level(const ay8910* ay)
{
    if (ay->env_holding)
        return ay->env_held;
    return ay->env_attack == ay->env_alt ? 31 - ay->env_step : ay->env_step;
}

int ay_mix(const ay8910* ay)
{
    int env = ay_env_level(ay);
    uint8_t mixer = ay->regs[7];
    int v = 0;
    for (int i = 0; i < 3; i++) {
        // A mixer bit that disables a source makes that gate always open. A channel with both tone
        // and noise disabled therefore sounds its level constantly.
        int noise_on = ((mixer >> (3 + i)) & 1) | ay->noise_out;
        int tone_on = ((mixer >> i) & 1) | ay->tone_out[i];
        if (!(noise_on && tone_on))
            continue;
        uint8_t vol = ay->regs[8 + i];
        int level;
        if (vol & 0x10)
            level = env;
        else
            level = (vol & 0x0F) ? 2 * (vol & 0x0F) + 1 : 0;
        // Three channels at level 31 give 3 x 6553 = 19 659, the largest sum.
        v += ay_amp_table[level];
    }
    return v;
}

// General Instrument AY-3-8910 programmable sound generator, as fitted to the
// Super Game Module of the ColecoVision.
//
// Ports (decoded by the machine, ColecoVision with the SGM only):
//   0x50 write  latch the register number (value & 0x0F)
//   0x51 write  write the latched register -> ay_write_reg
//   0x52 read   read the latched register  -> ay_read_reg on the machine's own
//               copy of the written values
//
// Registers R0-R15 (stored masked by ay_reg_mask): R0-R5 three 12-bit tone
// periods (low byte, high nibble); R6 5-bit noise period; R7 mixer (bits 0-2
// tone off, bits 3-5 noise off, bits 6-7 I/O ports A/B set to output); R8-R10
// channel levels (bits 0-3, bit 4 = follow the envelope); R11-R12 16-bit
// envelope period; R13 envelope shape (bit 0 hold, 1 alternate, 2 attack,
// 3 continue; a write restarts the envelope); R14-R15 I/O ports.
//
// Timing: the SGM clocks the chip at half the processor clock (1.79 MHz). One
// ay_tick is one step of the tone counters, processor clock / 16 (the chip's
// clock / 8), so a tone of period N flips its output every N ticks and sounds
// at clock / (32 N) = 111 861 / N Hz; the noise shift register moves every
// 2 x noise period ticks (clock / (32 NP)); the envelope takes one of its
// 32 steps every envelope period ticks (a whole ramp lasts 256 EP chip clocks).
// Ticking at clock / 32 with these counters would put tones an octave low
// and halve the envelope speed; see psg.h.
//
// Output: ay_mix is the unipolar sum of the three channels through the
// 32-level logarithmic ay_amp_table (never negative).
//
// Not emulated: the I/O ports' external pins (a port set to input reads 0xFF),
// the 16-step envelope resolution of the real AY (the 32-step YM2149 envelope
// is used; its ramp lasts as long), the analogue output stage, and the
// chip's mixing of channels through a shared resistor network.
#pragma once

#include <cstdint>

struct ay8910 {
    uint8_t regs[16];          // R0-R15 as stored (masked)
    uint16_t tone_period[3];   // 12 bits, 0 stored as 1
    uint16_t tone_counter[3];
    uint8_t tone_out[3];       // 0 or 1
    uint8_t noise_period;      // 5 bits, 0 stored as 1
    uint16_t noise_counter;    // counts 2 x noise period ticks
    uint32_t noise_shift;      // 17-bit shift register
    uint8_t noise_out;         // 0 or 1
    uint16_t env_period;       // 16 bits, 0 stored as 1
    uint16_t env_counter;
    uint8_t env_step;          // 0-31
    uint8_t env_attack;        // R13 bit 2 at the last restart
    uint8_t env_alt;           // alternate state, toggled at each ramp end
    uint8_t env_holding;       // 1 once the envelope has stopped
    uint8_t env_held;          // level while holding, 0 or 31
};

// Significant bits of each register R0-R15.
inline constexpr uint8_t ay_reg_mask[16] = {
    0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
    0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF,
};

// Output amplitude for level 0-31 (channel volume v maps to level 2v + 1, 0 to 0).
inline constexpr int16_t ay_amp_table[32] = {
    0,    37,   44,   52,   62,   74,   87,   104,  123,  147,  174,
    207,  246,  293,  348,  413,  491,  584,  694,  825,  980,  1165,
    1385, 1646, 1956, 2325, 2763, 3284, 3903, 4639, 5514, 6553,
};

// All registers 0; periods 1; counters and outputs 0; noise shift register 1;
// envelope restarted as by a write of R13 = 0.
void ay_reset(ay8910* ay);

// Write register reg (0-15; others are ignored).
void ay_write_reg(ay8910* ay, int reg, uint8_t value);

// What a read of register reg returns, from the written values `regs`:
// R0-R13 masked; R14/R15 masked when R7 bit 6/7 sets the port to output,
// else 0xFF (nothing drives the port's pins); 0xFF for reg outside 0-15.
uint8_t ay_read_reg(const uint8_t regs[16], int reg);

// One step of the counters (processor clock / 16).
void ay_tick(ay8910* ay);

// The envelope's current level, 0-31.
int ay_env_level(const ay8910* ay);

// Sum of the three channels, 0 ... 19 659.
int ay_mix(const ay8910* ay);

// Save state (ay8910_state.cpp): registers, counters, outputs, noise and
// envelope. Loading reads into a staging copy (0, or -1 for a value out of
// range); ay_state_rebuild recomputes the periods from the registers.
struct state_writer;
struct state_reader;
void ay_state_save(const ay8910* ay, state_writer* w);
int ay_state_load(state_reader* r, ay8910* ay);
void ay_state_rebuild(ay8910* ay);

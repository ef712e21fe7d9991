// Texas Instruments SN76489 programmable sound generator.
//
// Ports: the machine sends every OUT to 0xE0-0xFF here as one byte
// (sn_write_reg); the chip has no readable state.
//
// Register bytes: a byte with bit 7 set latches register r = bits 4-6 and
// carries data for it (tone r/2 low 4 bits for r = 0, 2, 4; attenuation r/2
// for odd r; noise control bits 0-2 for r = 6, which also reloads the shift
// register). A byte with bit 7 clear goes to the latched register: the high
// 6 bits of a tone period, an attenuation, or the noise control.
//
// Sound: three square-wave tones (10-bit periods; 0 counts as 1 024), one noise
// channel fed by a 15-bit shift register (white: taps bits 0 and 1; periodic:
// bit 0 only) clocked at one of three fixed rates or by the rising edge of
// tone 2, and four 4-bit attenuators (15 = off). One sn_tick is one step of
// the chip's internal counter, clock / 16 (223 722 Hz for the 3.58 MHz
// processor clock); a tone of period N therefore sounds at clock / (32 N).
// sn_mix returns the instantaneous bipolar sum of the four channels.
//
// Driving it: sn_reset, then sn_write_reg for the guest's writes and sn_tick /
// sn_mix at the tick rate (the mixer of psg.h does this on the audio thread).
// The machine keeps a second sn76489 that only ever receives sn_write_reg, as
// the debugger's register model (latched register, periods, noise control,
// attenuations); its counters and outputs are meaningless.
//
// Not emulated: the output's DC offset and analogue filtering, the exact
// phase of the tone counters after a period write, and the chip's
// 32-cycle write (READY) delay.
#pragma once

#include <cstdint>

struct sn76489 {
    uint16_t period[3];    // tone periods, 10 bits (0 sounds like 1 024)
    int16_t counter[3];    // tone down-counters
    uint8_t tone_out[3];   // tone outputs, 0 or 1
    uint8_t atten[4];      // attenuations 0-15; index 3 is the noise channel
    uint8_t noise_ctl;     // bits 0-1 shift rate (3 = follow tone 2), bit 2 white
    uint16_t shift;        // 15-bit noise shift register
    int16_t noise_counter; // noise down-counter (rates 0-2)
    uint8_t noise_out;     // noise output, 0 or 1 (bit 0 of the shift register)
    uint8_t latched;       // latched register number 0-7

    // Kept by sn_sample, never part of the chip's state. Channels that cannot
    // be heard (attenuation 15, and not tone 2 feeding an audible noise) are
    // "parked"; the others are "active". Neither is stepped on every sample:
    // active channels count down `quiet_for`, the ticks before the first of
    // them flips, and are run for the ticks they are `behind` only when one
    // does; parked channels are run for `parked_ticks` only before anything
    // can hear or change them (a register write, sn_tick, sn_sync, a save).
    // The last mix is kept while nothing audible flipped.
    uint8_t parked;        // bit i: channel i parked (3 = noise)
    uint8_t mix_valid;     // mix holds sn_mix of the current outputs
    uint32_t parked_ticks; // ticks the parked channels are behind
    uint32_t behind;       // ticks the active channels are behind
    uint32_t quiet_for;    // ticks the active channels can run without a flip
    int mix;
};

// Output amplitude for attenuation 0-15 (2 dB steps, 15 = silent).
inline constexpr int16_t sn_amp_table[16] = {
    6553, 5205, 4134, 3284, 2608, 2072, 1645, 1307,
    1038, 824,  655,  520,  413,  328,  261,  0,
};

// Periods 1, counters 0, outputs 0, attenuations 15 (silent), noise control 0,
// shift register 0x4000, latched register 0.
void sn_reset(sn76489* sn);

// One byte written to the chip's port.
void sn_write_reg(sn76489* sn, uint8_t value);

// One step of the internal counters (clock / 16).
void sn_tick(sn76489* sn);

// Sum of the four channels: +amp when a channel's output is 1, -amp when 0.
// Range -26 212 ... 26 212.
int sn_mix(const sn76489* sn);

// Save state (sn76489_state.cpp): the whole chip, counters included.
// Loading reads into a staging copy: 0, or -1 for a value out of range.
struct state_writer;
struct state_reader;
void sn_state_save(const sn76489* sn, state_writer* w);
int sn_state_load(state_reader* r, sn76489* sn);
// After the chip's state was set from outside (a load): nothing parked behind.
void sn_state_loaded(sn76489* sn);

// `ticks` steps of sn_tick at once, then sn_mix: one output sample. After
// sn_sync the chip's state is exactly as after as many sn_tick calls; silent
// channels cost nothing until then.
int sn_sample(sn76489* sn, unsigned ticks);

// Brings parked channels up to date (see sn76489::parked).
void sn_sync(sn76489* sn);

// Sound mixer: the bridge between the emulation thread and the audio thread.
//
// The emulation thread never synthesises sound. It records each register
// write to the SN76489 (ports 0xE0-0xFF) and the Super Game Module's
// AY-3-8910 (port 0x51) in an event ring, stamped with its time in output
// samples (cycles x rate / clock_hz), and at the end of every frame publishes
// how far the emulation has got (psg_publish). The audio thread pulls samples
// with psg_render: it replays the queued writes at their sample times into its
// own copies of the chips and ticks them with 16.16 fixed-point phase
// accumulators, one output sample per call step (no averaging or filtering).
//
// Threads: exactly one producer (psg_write_sn, psg_write_ay, psg_publish) and
// one consumer (psg_render). The ring is single-producer/single-consumer and
// lock-free: the producer writes only ring_write and publish_limit, the
// consumer only ring_read and render_pos; the chip states and phases belong to
// the consumer. psg_reset must not run concurrently with either side. Nothing
// allocates or locks; the record is meant to be embedded in the machine record
// (it holds the 8 192-entry ring, about 128 KiB).
//
// Latency: rendering never waits for the emulation; samples past
// publish_limit use the current register state. When the renderer falls more
// than 8 820 samples (200 ms at 44 100 Hz) behind publish_limit, it applies
// every write up to publish_limit - 2 205 at once and restarts there (50 ms
// behind). A full ring (8 191 writes pending) drops further writes.
//
// The AY is ticked at clock_hz / 16 (ay_step = ((clock_hz >> 4) << 16) / rate),
// not clock_hz / 32, with its noise generator divided by two, so that tones
// sound at clock_hz / (32 x period) as on the hardware (111 861 / period Hz).
// See ay8910.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/ay8910.h"
#include "core/sn76489.h"

constexpr uint32_t PSG_RING_SIZE = 8192;  // a power of two
constexpr uint64_t PSG_MAX_LAG = 8820;    // samples the renderer may lag (200 ms)
constexpr uint64_t PSG_RESTART_LAG = 2205;  // lag after a jump ahead (50 ms)

enum : uint8_t {
    PSG_EVENT_SN = 0,
    PSG_EVENT_AY = 1,
};

struct psg_event {
    uint64_t time;  // sample index at which the write takes effect
    uint8_t kind;   // PSG_EVENT_SN or PSG_EVENT_AY
    uint8_t reg;    // AY register (unused for the SN)
    uint8_t value;
};

struct psg {
    // Parameters, set by psg_reset.
    int ay_enabled;     // the AY is mixed in only when set
    uint32_t clock_hz;  // processor clock, 3 579 545
    int rate;           // output sample rate (44 100 when given as 0)

    // Producer side (emulation thread).
    std::atomic<uint32_t> ring_write;     // next slot to fill, 0 .. PSG_RING_SIZE-1
    std::atomic<uint64_t> publish_limit;  // sample reached at the end of the last frame
    psg_event ring[PSG_RING_SIZE];

    // Consumer side (audio thread).
    std::atomic<uint32_t> ring_read;   // next slot to apply, 0 .. PSG_RING_SIZE-1
    std::atomic<uint64_t> render_pos;  // index of the next sample to render
    uint32_t sn_phase, sn_step;        // 16.16: SN ticks per output sample
    uint32_t ay_phase, ay_step;        // 16.16: AY ticks per output sample
    sn76489 sn;
    ay8910 ay;
};

// Zero everything, store the parameters (rate below 1 means 44 100), reset
// both chips and compute the steps. Neither thread may be using the mixer.
void psg_reset(psg* p, uint32_t clock_hz, int rate, int ay_enabled);

// Queue an SN76489 byte / an AY-3-8910 register write at processor cycle
// `cycles` (emulation thread). Dropped when the ring is full.
void psg_write_sn(psg* p, uint64_t cycles, uint8_t value);
void psg_write_ay(psg* p, uint64_t cycles, uint8_t reg, uint8_t value);

// The emulation has reached processor cycle `cycles` (end of a frame).
void psg_publish(psg* p, uint64_t cycles);

// Render `count` mono signed 16-bit samples into buf (audio thread).
void psg_render(psg* p, int16_t* buf, int count);

// Save state (psg_state.cpp): the audio side's chips, phases and position,
// the position the emulation has published, and the writes queued between
// them, so that sound after a load continues sample for sample. Neither
// thread may be using the mixer meanwhile (the session holds its machine
// lock). psg_state_load reads into `out` and returns 0, or -1 for a bad
// value or a state made for another output rate; psg_state_apply puts it
// into the mixer and rebuilds what follows from it (psg_state_rebuild).
struct state_writer;
struct state_reader;
struct psg_saved {
    sn76489 sn;
    ay8910 ay;
    uint32_t sn_phase, ay_phase;
    uint64_t render_pos, publish_limit;
    std::vector<psg_event> events;  // queued, oldest first
};
void psg_state_save(const psg* p, state_writer* w);
int psg_state_load(state_reader* r, const psg* p, psg_saved* out);
void psg_state_apply(psg* p, const psg_saved* saved);
void psg_state_rebuild(psg* p);

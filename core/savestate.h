// Save states: the whole running machine as bytes, and back.
//
// A state holds the processor, the video processor, both sound chips with the
// sound still queued for the audio side, internal and expansion RAM, the
// memory banking and the Super Game Module's switches, the cartridge bank
// (not the cartridge itself: a state only loads into a machine with the same
// cartridge), the AdamNet bridge with the peripheral request in progress, the
// key ring, the controller words and the frame position, and optionally the
// last picture. The format is docs/save-state-format.md: a header with the
// program version, the machine kind and the cartridge's size and CRC-32,
// tagged chunks, and a CRC-32 of everything.
//
// The peripheral's disk images are not in a state. A peripheral request that
// was in progress when the state was saved fails when it is loaded (its DCB
// answers "no answer", as after a lost connection) and the guest asks again;
// a request running in the machine at the time of loading is dropped and its
// device reset, so no block is ever half-written.
//
// Both calls run on the emulation thread between frames (or while the
// debugger holds the machine), with the audio thread kept out of the sound
// mixer (the session's machine lock). Loading checks everything before it
// changes anything: on any refusal the machine is exactly as it was.
#pragma once

#include <cstdint>

#include "core/adamcore.h"

constexpr int ADAMCORE_STATE_FORMAT = 1;
constexpr int ADAMCORE_STATE_HEADER_SIZE = 64;
constexpr int ADAMCORE_STATE_VERSION_TEXT = 16;

// adamcore_state_save flags.
enum : int {
    ADAMCORE_STATE_NO_PICTURE = 1,   // leave the frame buffer out (rewind snapshots)
    ADAMCORE_STATE_NO_CHECKSUM = 2,  // a state kept in memory only (rewind snapshots): no CRC
                                     // is computed, and only adamcore_state_load_kept loads it
};

enum : int {
    ADAMCORE_KIND_ADAM = 0,
    ADAMCORE_KIND_COLECOVISION = 1,
};

// What the header of a state says.
struct adamcore_state_info {
    int format;             // ADAMCORE_STATE_FORMAT for states this program reads
    int machine_kind;       // ADAMCORE_KIND_*
    int sgm;                // 1 with the Super Game Module
    int has_picture;
    uint32_t cart_size;     // 0: no cartridge
    uint32_t cart_crc;      // CRC-32 of the cartridge image
    int64_t saved_time;     // Unix time in seconds
    uint64_t frame;         // frames the machine had run
    char program_version[ADAMCORE_STATE_VERSION_TEXT + 1];
};

// Bytes enough for any state of any machine.
int adamcore_state_max_size();

// Writes the state into buf: the byte count, or -1 with the reason in `why`
// (a buffer smaller than adamcore_state_max_size may be too small).
int adamcore_state_save(adamcore* m, const char* program_version, int64_t saved_time, int flags, uint8_t* buf,
                        int size, char* why, int why_size);

// Checks a state's header and checksum without a machine: 0 with the header
// in `info`, or -1 with the reason ("not a save state", "damaged", "made by a
// newer version").
int adamcore_state_peek(const uint8_t* buf, int size, adamcore_state_info* info, char* why, int why_size);

// Loads a state into the machine: 0, or -1 with the reason (a state of
// another machine kind or another cartridge, a damaged or foreign file), in
// which case the machine is unchanged.
int adamcore_state_load(adamcore* m, const uint8_t* buf, int size, char* why, int why_size);

// Loads a state this process saved with ADAMCORE_STATE_NO_CHECKSUM and kept
// in memory: every check of adamcore_state_load but the checksum's.
int adamcore_state_load_kept(adamcore* m, const uint8_t* buf, int size, char* why, int why_size);

// The machine's kind and cartridge as a state's header would give them.
void adamcore_state_identity(adamcore* m, int* kind, int* sgm, uint32_t* cart_size, uint32_t* cart_crc);

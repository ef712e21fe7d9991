// Save states, slots and rewind of the running machine, for the window
// thread (and the headless front end).
//
// A save is taken by the emulation thread between two frames, at the
// window thread's request; the window thread then writes the file
// atomically. A load is read and checked by the window thread and put into
// the machine by the emulation thread between two frames. Either waits at
// most a few seconds for the emulation thread; neither works while the
// debugger holds the machine stopped. The state format is
// docs/save-state-format.md; the peripheral's disk images are not in it.
//
// Slots: ADAMSESSION_STATE_SLOTS per cartridge (the ADAM and the console
// without a cartridge count as one each), in <data>/states/<cartridge>/ as
// slot-N.state with a thumbnail slot-N.png (the picture at half size); the
// slot's time is its file's.
//
// Rewind: while no key holds it, the emulation thread keeps a state every
// ADAMSESSION_REWIND_EVERY frames, up to ADAMSESSION_REWIND_SECONDS seconds
// back within ADAMSESSION_REWIND_BUDGET bytes (differences between
// neighbouring states). While held, every ADAMSESSION_REWIND_SHOW frames it
// steps back one kept state and runs one frame from it to show its picture
// (so time runs back twice as fast as it ran), with sound silenced; at the
// oldest state the picture stays.
#pragma once

#include <cstddef>
#include <cstdint>

struct adamsession;

constexpr int ADAMSESSION_STATE_SLOTS = 10;
constexpr int ADAMSESSION_REWIND_EVERY = 6;
constexpr int ADAMSESSION_REWIND_SHOW = 3;
constexpr int ADAMSESSION_REWIND_SECONDS = 60;
constexpr size_t ADAMSESSION_REWIND_BUDGET = 64u * 1024 * 1024;

// Saves the running machine to a file (any name): 0, or -1 with the message.
int adamsession_state_save(adamsession* s, const char* path);
// Loads a state file into the running machine: 0, or -1 with the message (a
// state of another cartridge or machine, a damaged file); on failure the
// machine runs on unchanged.
int adamsession_state_load(adamsession* s, const char* path);

// Slots 1 to ADAMSESSION_STATE_SLOTS of the running cartridge.
int adamsession_slot_save(adamsession* s, int slot);
int adamsession_slot_load(adamsession* s, int slot);

struct adamsession_slot {
    int used;             // 1 when the slot holds a state
    int64_t saved_time;   // Unix seconds (the file's time)
    char state_path[1024];
    char thumbnail_path[1024];  // empty when there is no thumbnail
};
// What a slot holds: 0, or -1 for a slot number out of range or no
// machine running (the folder depends on the cartridge).
int adamsession_slot_info(adamsession* s, int slot, adamsession_slot* out);

// Holding or releasing the rewind key (any thread).
void adamsession_rewind_hold(adamsession* s, int held);
// Seconds of history the rewind can step back through now.
double adamsession_rewind_seconds(adamsession* s);
// Bytes the rewind history holds now.
size_t adamsession_rewind_bytes(adamsession* s);

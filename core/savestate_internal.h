// The pieces of a save state that belong to the machine record itself
// (memory and banking, cartridge bank, key ring, controller words, frame
// position, picture), and the staging record a state is read into before
// any of it reaches the machine. Not for use outside core/.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/machine.h"
#include "core/psg.h"

struct state_reader;
struct state_writer;

struct machine_staged {
    z80_cpu cpu;  // starts as a copy of the machine's, so the bus callbacks stay
    tms9928a vdp;
    sn76489 sn_shadow;
    psg_saved sound;
    adamnet_saved an;

    std::array<uint8_t, 65536> int_ram;
    std::array<uint8_t, 65536> exp_ram;
    uint8_t mem_ctl, an_ctl, sgm_upper_ram, sgm_lower_ram, ay_latch, ctrl_mode;
    uint8_t ay_regs[16];
    int booted_as_game;
    uint32_t cart_bank;
    std::vector<uint8_t> keys;  // queued, oldest first
    uint16_t joy[2];
    int pending_reset;
    uint64_t frame_count, frame_start, line_deadline;
    uint32_t nmi_count;
    int frame_in_progress, cur_line;
    bool has_picture;
    std::array<uint16_t, ADAMCORE_FRAME_PIXELS> frame;
};

// Chunk payloads, each 0 or -1 for a value the machine cannot hold.
void machine_mem_save(const adamcore* m, state_writer* w);
int machine_mem_load(state_reader* r, machine_staged* st);
void machine_cart_save(const adamcore* m, state_writer* w);
int machine_cart_load(state_reader* r, const adamcore* m, machine_staged* st);
void machine_keys_save(const adamcore* m, state_writer* w);
int machine_keys_load(state_reader* r, machine_staged* st);
void machine_joy_save(const adamcore* m, state_writer* w);
int machine_joy_load(state_reader* r, machine_staged* st);
void machine_frame_pos_save(const adamcore* m, state_writer* w);
int machine_frame_pos_load(state_reader* r, machine_staged* st);
void machine_picture_save(const adamcore* m, state_writer* w);
int machine_picture_load(state_reader* r, machine_staged* st);
// Checks that the pieces fit together (the frame position and the processor's
// T-state count).
int machine_staged_consistent(const machine_staged* st);

// Puts a checked state into the machine, then rebuilds what follows from it
// (memory map, palette lines, the chips' derived values) and settles the
// AdamNet bridge's requests.
void machine_state_commit(adamcore* m, machine_staged* st);

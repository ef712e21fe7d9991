// The AdamNet device bridge.
//
// The ADAM's operating system talks to its devices through request blocks in
// its RAM: a process control block (PCB) at 0xFEC0 after every reset, followed
// by device control blocks (DCBs) of 21 bytes. The bridge does not emulate the
// bus's own processors; once per scan line it looks for DCBs with a pending
// command, serves the keyboard (device 1) from the machine's key ring, and
// hands every other request to the BoIP engine (core/boip.h), or fails it at
// once when no peripheral is connected. The engine's socket is polled on
// every scan only while an exchange runs; otherwise once a frame. All guest structures are read and
// written in internal RAM directly, whatever the current banking.
//
// PCB: +0 command/status (1, 2, 3 -> 0x81, 0x82, 0x83), +1 new PCB address for
//      command 3, +3 number of DCBs, +4 the DCBs.
// DCB: +0 command/status (1 status, 2 reset, 3 write, 4 read -> 0x80 done,
//      0x9B no answer, 0x8C character read given up), +1 buffer address,
//      +3 buffer length, +5 block number (32 bits), +16 device in bits 0-3,
//      +17 status reply bytes 1-4.
#pragma once

#include <cstdint>

struct adamcore;
struct boip_engine;

constexpr uint16_t ADAMNET_PCB_DEFAULT = 0xFEC0;
constexpr int ADAMNET_DCB_SIZE = 21;
constexpr int ADAMNET_MAX_DCBS = 32;

constexpr uint8_t ADAMNET_DONE = 0x80;
constexpr uint8_t ADAMNET_NO_ANSWER = 0x9B;
constexpr uint8_t ADAMNET_CHAR_GIVEN_UP = 0x8C;

struct adamnet_bridge {
    adamcore* machine;
    uint16_t pcb_addr;
    int active;  // set by the first reset; scanning does nothing before it
    boip_engine* boip;  // null without a listening port or when it failed to open
    int scans_to_poll;  // scans left until the idle link's socket is looked at again
};

// The link's socket is looked at once per frame's worth of scans while no
// exchange is running (for a new connection, keepalives and stray bytes),
// and on every scan while one is.
constexpr int ADAMNET_IDLE_POLL_SCANS = 262;

void adamnet_init(adamnet_bridge* an, adamcore* machine);
void adamnet_reset(adamnet_bridge* an);
void adamnet_shutdown(adamnet_bridge* an);
void adamnet_scan(adamnet_bridge* an);

// Save state (adamnet_state.cpp): the request-block address, whether the bus
// was reset, and the peripheral request in progress (its DCB) with the block
// bookkeeping of the drives. The connection itself and the peripheral's
// media are not part of a state. Loading reads into `out` (0, or -1 for a bad
// value); adamnet_state_apply abandons the running request (boip_abandon_request)
// and, after the guest's RAM is in place, fails the saved request's DCB as a
// lost connection would, so that the guest asks again.
struct state_writer;
struct state_reader;
struct adamnet_saved {
    uint16_t pcb_addr;
    uint8_t active;
    uint8_t pending;       // a peripheral request was in progress
    uint16_t pending_dcb;
    uint8_t primed[16];
    uint32_t last_block[16];
};
void adamnet_state_save(const adamnet_bridge* an, state_writer* w);
int adamnet_state_load(state_reader* r, adamnet_saved* out);
void adamnet_state_apply(adamnet_bridge* an, const adamnet_saved* saved);

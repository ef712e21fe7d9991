// The peripheral packet trace: the bytes the BoIP engine exchanges with the
// Tolvane peripheral, reassembled into AdamNet packets and decoded into one
// line each (direction, device, packet type, the peripheral command a packet
// carries or answers, length and checksum check). Polling repeats the same
// short exchange over and over; such repeats are collapsed into one group of
// lines with a repeat count. The last 512 lines are kept, and packets, bytes
// and errors are counted per direction and per device.
//
// The decoder (adamtolvane_*) is plain data without a lock; the debugger
// context keeps one behind its packet-trace lock and feeds it from the
// engine's trace callback (adamdebug_boip_trace) on the emulation thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct adamdebug;

constexpr int ADAMTOLVANE_LINES = 512;
constexpr int ADAMTOLVANE_MAX_DATA = 1024;

// Directions of the bytes.
enum : int {
    ADAMTOLVANE_TO_DEVICE = 0,  // sent by the ADAM
    ADAMTOLVANE_TO_ADAM = 1,    // sent by the peripheral
};

struct adamtolvane_line {
    uint64_t serial;     // changes whenever the line or its repeat count changes
    int direction;
    int node;            // device node, -1 for a byte that is not a packet
    int command;         // Tolvane command byte carried or answered, -1 for none
    int payload_length;  // n of SEND and DATA, -1 for other packets
    int length;          // bytes in the packet
    uint8_t bytes[64];   // its first bytes
    char text[96];
    int repeat;          // 1, or how often the line's group has occurred
};

struct adamtolvane;

adamtolvane* adamtolvane_create();
void adamtolvane_destroy(adamtolvane* t);
// Empties everything: buffers, lines, groups and counters.
void adamtolvane_init(adamtolvane* t);
void adamtolvane_feed(adamtolvane* t, int direction, const uint8_t* data, int length);
// The newest lines since the last clear (at most `capacity` and 512), oldest first.
int adamtolvane_read(const adamtolvane* t, adamtolvane_line* out, int capacity);
// Hides the lines written so far and forgets the current group; the
// counters and the per-device table stay.
void adamtolvane_clear(adamtolvane* t);
// The counters and the per-device table as text.
int adamtolvane_format_state(const adamtolvane* t, char* buf, size_t size);
void adamtolvane_packets(const adamtolvane* t, uint32_t out[2]);
const char* adamtolvane_device_name(int node);
// The name of a Tolvane command byte, or null.
const char* adamtolvane_command_name(int command);

// The debugger context's trace, behind its packet-trace lock.
// The BoIP engine's trace callback: `sent` 1 for the bytes it sends to the
// peripheral, 0 for each block it receives. `context` is the adamdebug.
void adamdebug_boip_trace(void* context, int sent, const uint8_t* data, int length);
int adamdebug_tolvane_trace(adamdebug* d, adamtolvane_line* out, int capacity);
void adamdebug_tolvane_trace_clear(adamdebug* d);
int adamdebug_tolvane_state(adamdebug* d, char* buf, size_t size);
// Packets sent (out[0]) and received (out[1]); 0 without a trace.
int adamdebug_tolvane_packets(adamdebug* d, uint32_t out[2]);

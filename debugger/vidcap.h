// Video capture: hands a consistent copy of the video state from the
// emulation thread to the video tab on the window thread.
//
// At the end of every frame, and only while some consumer wants captures,
// the finished picture is converted to 32-bit pixels and copied with the
// registers, status, address counter, latch, palette, video RAM and the
// per-line register log into one shared record whose generation number then
// moves. A consumer pulls a private copy when the generation has changed.
// While the debugger holds the machine stopped a consumer may instead take a
// snapshot of the machine as it stands: the half-drawn frame buffer and the
// part of the line log written so far. The core's line log is switched on
// only while captures are wanted, so a capture that nobody asks for costs the
// frame loop nothing.
//
// One lock guards the shared record and the core pointer; every operation
// holds it for the copy it makes. The per-frame calls of the emulation
// thread look at two atomics first and return at once while nobody wants
// captures.
#pragma once

#include <cstdint>

struct adamcore;

constexpr int ADAM_CAPTURE_WIDTH = 256;
constexpr int ADAM_CAPTURE_HEIGHT = 212;
constexpr int ADAM_CAPTURE_LINES = 262;

// One line of the register log: the state at the end of the line's cycles.
struct adam_line_record {
    uint8_t valid;
    uint8_t status;
    uint8_t regs[8];
};

struct adam_host_capture {
    uint32_t frame_picture[ADAM_CAPTURE_WIDTH * ADAM_CAPTURE_HEIGHT];  // 0x00RRGGBB
    int frame_picture_valid;
    uint32_t live_picture[ADAM_CAPTURE_WIDTH * ADAM_CAPTURE_HEIGHT];
    int live_picture_valid;
    uint8_t regs[8];
    uint8_t status;
    uint16_t address;
    uint32_t latch;
    uint16_t palette[16];
    uint8_t vram[16384];
    int line_log_complete;
    uint64_t logged_frame;
    adam_line_record frame_lines[ADAM_CAPTURE_LINES];
    adam_line_record live_lines[ADAM_CAPTURE_LINES];
    int beam_line;
    int beam_tstate;
    uint64_t nmis;
    uint64_t cycles;
    uint64_t frames;
    uint64_t generation;
    int snapshot_valid;
};

// Emulation thread (the session).
void adam_vidcap_core_set(adamcore* core);
void adam_vidcap_sync();
void adam_vidcap_frame_done();

// Consumers (the video tab).
void adam_host_capture_enable(int on);
int adam_host_capture_running();
int adam_host_capture_get(adam_host_capture* out, uint64_t* seen);
int adam_host_capture_fill(adam_host_capture* out);

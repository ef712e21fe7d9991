// The emulated machine: one Coleco ADAM computer or one ColecoVision console.
//
// A machine is created from three system ROM images (OS7, EOS, word
// processor) and an optional cartridge, and is stepped one video frame at a
// time by adamcore_run_frame, which leaves a 256 x 212 RGB565 picture in the
// frame buffer and time-stamped sound writes for adamcore_render_audio.
// Only the emulation thread runs the machine; adamcore_inject_key,
// adamcore_set_joystick and adamcore_request_reset may be called from another
// thread, and adamcore_render_audio belongs to the audio thread.
//
// The debugger's interface to the machine is in core/debug.h.
#pragma once

#include <cstdint>

struct adamcore;

constexpr int ADAMCORE_FRAME_WIDTH = 256;
constexpr int ADAMCORE_FRAME_HEIGHT = 212;
constexpr int ADAMCORE_BORDER_LINES = 10;  // border rows above and below the active picture
constexpr uint32_t ADAMCORE_CPU_HZ = 3579545;
constexpr int ADAMCORE_LINES_PER_FRAME = 262;
constexpr int ADAMCORE_CYCLES_PER_LINE = 228;
constexpr uint16_t ADAMCORE_JOY_IDLE = 0x7F7F;

struct adamcore_opts {
    const char* os7_path;   // files to load a system ROM from when its image is null
    const char* eos_path;
    const char* wp_path;
    const char* cart_path;  // cartridge file; null or empty = no cartridge
    const uint8_t* os7_rom; // 8 KiB ColecoVision operating system
    const uint8_t* eos_rom; // 8 KiB ADAM EOS
    const uint8_t* wp_rom;  // 32 KiB ADAM word processor
    int coleco;             // 1 = ColecoVision mode, else ADAM mode
    int boip_port;          // BoIP listening port; below 1 = no listener
    const char* boip_host;  // BoIP listening address
    int palette;            // palette choice
    int expansion;          // carried, not acted on
    int joystick_mode;      // carried, not acted on
    int swap_buttons;       // swap the two fire buttons on both controller ports
    int reverse_keypad;     // carried, not acted on
    int sgm;                // Super Game Module present (ColecoVision mode only)
    int sample_rate;        // audio output rate; below 1 means 44 100
    // A BoIP socket already listening (see net_listen), used in place of
    // boip_host and boip_port when boip_listen_given is 1. The machine owns it
    // from adamcore_create on and closes it, also when creation fails.
    int boip_listen_given;
    int boip_listen_sock;
};

// Optional cartridge hardware (bank switching of large cartridges).
struct adamcore_cart_ops {
    uint8_t (*read)(void* ctx, uint16_t offset, int cpu_access);
    void (*write)(void* ctx, uint16_t offset, uint8_t value);
    void (*attach)(void* ctx);
};

// Every byte crossing the peripheral link: direction 0 received, 1 sent.
using adamcore_trace_fn = void (*)(void* user, int direction, const uint8_t* bytes, int length);

adamcore* adamcore_create(const adamcore_opts* opts);
void adamcore_destroy(adamcore* m);

// Runs one frame; 1 when the finished picture differs from the previous one.
int adamcore_run_frame(adamcore* m);
const uint16_t* adamcore_framebuffer(adamcore* m, int* width_out, int* height_out);
int adamcore_render_audio(adamcore* m, int16_t* buf, int count);

void adamcore_inject_key(adamcore* m, int code);
void adamcore_set_joystick(adamcore* m, int port, uint16_t word);
// Applied at the start of the next frame; keys still queued then are dropped.
void adamcore_request_reset(adamcore* m, int game);

void adamcore_set_cart_ops(adamcore* m, const adamcore_cart_ops* ops, void* ctx);
// Loads a cartridge image from memory; returns size, or -1 for a size that is no
// cartridge's: up to 32 KiB, or a bank-switched one of 64 KiB to 1 MiB in a power of two.
int adamcore_cart_insert(adamcore* m, const uint8_t* image, int size);
// Whether `path` names a cartridge a machine can load: a readable regular file
// of at least one byte. 0, or -1 with the reason in `why` ("not found", "not a
// regular file", "the file is empty", "cannot be read (...)"). Never blocks: a
// FIFO or a device is refused without being opened.
int adamcore_cart_check(const char* path, char* why, int why_size);

void adamcore_set_boip_trace(adamcore* m, adamcore_trace_fn callback, void* user);
int adamcore_boip_connected(adamcore* m);

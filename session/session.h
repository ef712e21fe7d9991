// The session: the one object a front end drives.
//
// It owns the per-user folders and the settings store and, while started, the
// emulation thread, which creates the machine from the built-in system ROMs,
// runs it one frame at a time paced to real time (or to the display's
// vertical blanks), publishes each changed picture and destroys the machine
// at stop. Front ends copy published pictures, render sound on demand, pass
// keys and controller words through, and import media into the folders.
//
// Errors: calls that fail return -1 (or null) and leave a message in
// adamsession_last_error, which is also printed as "adamsession: %s\n" on the
// standard error stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/adamcore.h"
#include "session/paths.h"

struct adamdebug;
struct adamsession;

struct adamsession_opts {
    int machine;                        // 0 ADAM, any other value ColecoVision
    const char* cart_path;              // cartridge file, or null/empty
    int palette;
    int expansion;
    int joystick_mode;
    int swap_buttons;
    int reverse_keypad;
    int start_tolvane;                  // start the built-in peripheral
    int tolvane_external;               // the peripheral is an outside instance
    const char* tolvane_external_addr;  // its address:port
    int start_audio;
    int enable_gamepad;
};

constexpr int ADAMSESSION_BOIP_PORT = 65216;
constexpr int ADAMSESSION_FRAME_BYTES = 256 * 212 * 2;

// Lifecycle.
adamsession* adamsession_new(const adamsession_paths* paths);
// Why the last adamsession_new of this process returned null: the folder
// that could not be created and the reason; empty when none failed.
const char* adamsession_new_failure();
void adamsession_default_opts(adamsession* s, adamsession_opts* opts);
// Starts the peripheral link and the emulation thread and waits until the
// machine is built: -1 with the message when it cannot be (then nothing
// runs). A cartridge that cannot be loaded fails the start before anything
// is started (see adamsession_cart_rejected).
int adamsession_start(adamsession* s, const adamsession_opts* opts);
void adamsession_stop(adamsession* s);
void adamsession_free(adamsession* s);
int adamsession_is_running(adamsession* s);
const char* adamsession_last_error(adamsession* s);
// 1 when the last start failed because its cartridge cannot be loaded (the
// message names the file and the reason).
int adamsession_cart_rejected(adamsession* s);
// What the last successful start could not do and the user should be told
// (a BoIP listener that cannot open, a built-in peripheral that did not
// start), paragraphs apart; empty when all went well.
const char* adamsession_start_warning(adamsession* s);

// The session's debugger context, created on the first call (every start
// makes sure it exists) and freed with the session.
adamdebug* adamsession_debugger(adamsession* s);

// Frames.
int adamsession_copy_frame(adamsession* s, uint16_t* dst, uint64_t* seq_inout);
uint64_t adamsession_frame_count(adamsession* s);
// Frames the machine has run since the start, whether the picture changed or not.
uint64_t adamsession_frames_emulated(adamsession* s);
void adamsession_set_frame_callback(adamsession* s, void (*callback)(void* user), void* user);
// The running machine, for a frame callback to inspect: the callback runs on
// the emulation thread between frames, the only time another module may read
// the machine. Null outside a callback's thread or while no machine exists.
adamcore* adamsession_callback_machine(adamsession* s);
void adamsession_notify_vsync(adamsession* s, int64_t t_ns);

// Sound: `count` mono signed 16-bit samples at 44 100 Hz.
int adamsession_render_audio(adamsession* s, int16_t* buf, int count);

// The machine's inputs (ignored while no machine exists).
void adamsession_key(adamsession* s, int code);
void adamsession_joystick_raw(adamsession* s, int port, uint16_t word);
void adamsession_reset(adamsession* s, int game);

// Peripheral state.
int adamsession_tolvane_external(adamsession* s);
int adamsession_tolvane_running(adamsession* s);
int adamsession_tolvane_link(adamsession* s);
const char* adamsession_boip_endpoint(adamsession* s);
const char* adamsession_tolvane_webui_url(adamsession* s);
int adamsession_tolvane_copy_log(adamsession* s, char* buf, int size);

// Folders.
const char* adamsession_config_path(adamsession* s);
const char* adamsession_data_path(adamsession* s);
const char* adamsession_sd_path(adamsession* s);

// Settings (the per-user settings file).
const char* adamsession_get_str(adamsession* s, const char* key, const char* def);
int adamsession_get_int(adamsession* s, const char* key, int def);
// 0, or -1 with the message when the value is refused (a key that cannot be
// stored, or a line "key=value" longer than 16 383 characters, which the file
// could not give back); a refused value leaves the stored one as it was.
int adamsession_set_str(adamsession* s, const char* key, const char* value);
int adamsession_set_int(adamsession* s, const char* key, int value);
void adamsession_settings_flush(adamsession* s);

// "address:port" text as used for an external peripheral.
int adamsession_parse_hostport(const char* text, char* host_out, size_t host_size, int* port_out);

// Copies a disk image, data pack or cartridge into the folder it belongs in.
// A disk or data pack needs the peripheral's SD folder: when it was not set
// up yet it is provisioned first.
int adamsession_import_media(adamsession* s, const char* path, char* dest_out, size_t dest_size);

// Puts a disk image or data pack of the SD folder (a path or a plain file
// name; only its name counts) into a drive of the running built-in
// peripheral: a disk into D1 when it is empty, else the first empty disk
// drive; a data pack into TAPE. With `boot` a disk goes into D1 and a data
// pack into TAPE with D1 emptied, so that the next computer reset boots it.
// 0 with the drive ("D1"-"D4", "TAPE") in `drive_out`; -1 with the message
// when the peripheral is not running here, cannot take drive changes from
// the program, or refused (all disk drives full, an unusable image).
int adamsession_insert_media(adamsession* s, const char* image, int boot, char* drive_out, size_t drive_size);

// The machine's option record for start options: the built-in system ROMs,
// the cartridge, the machine kind and the BoIP listening endpoint (the
// external peripheral's address, the built-in peripheral's 127.0.0.1:65216
// while it runs, else none). Texts point into `opts` and `external_host`.
adamcore_opts adamsession_machine_opts(const adamsession_opts* opts, int external, const char* external_host,
                                       int external_port, int tolvane_running);

// The last gamepad event, as text.
void session_gamepad_event(adamsession* s, const char* text);
int adamsession_gamepad_last_event(adamsession* s, char* buf, int size);

// What the debugger engine reaches of the session: its machine, its stop flag,
// the cartridge it runs, the flags through which the debugger takes the frames
// over and silences sound while the machine is stopped, and the publication of
// a picture.
#pragma once

#include <cstddef>
#include <cstdint>

struct adamcore;
struct adamdebug;
struct adamsession;

// The machine, or null while none exists.
adamcore* session_core(adamsession* s);
// Forgets the machine before it is destroyed (after a sound render in progress).
void session_clear_core(adamsession* s);
// The debugger context, or null until adamsession_debugger created it.
adamdebug* session_debugger(adamsession* s);
int session_stop_requested(adamsession* s);
void session_set_takes_frames(adamsession* s, int on);
int session_takes_frames(adamsession* s);
void session_set_audio_silenced(adamsession* s, int on);
// The cartridge path of the last start (empty for none), copied into `buf`.
int session_cart_path(adamsession* s, char* buf, size_t size);
// Publishes one picture (256 x 212 RGB565).
void session_publish_frame(adamsession* s, const uint16_t* picture);
// The options of the last start the debugger's reports need: the machine
// kind (1 ColecoVision) and the fire-button swap.
void session_machine_options(adamsession* s, int* coleco, int* swap_buttons);

// The Tolvane peripheral runtime: an outside shared library that the program
// loads at run time, starts with the session and stops with it. Once started
// it connects to the machine's BoIP listener on its own threads; the program
// only calls its entry points (three required: start, stop, last error; four
// optional: read audio, clear audio, copy log, and set BoIP endpoint, which
// points the runtime at the listener this program opened).
//
// The library is loaded once per process and never unloaded; one
// process-wide lock guards loading, the entry points and the running state.
#pragma once

#include <cstdint>
#include <string>

#include "session/session.h"

struct adamsession;

constexpr int TOLVANE_DEFAULT_WEBUI_PORT = 65214;
constexpr int TOLVANE_MIX_MAX = 4096;

// Provisions the peripheral's folders and loads the library (once); 0 or -1
// with the session's error message set and copied to *why. A runtime that is
// switched off or a library that cannot be found fails with an empty *why.
int tolvane_load(adamsession* s, std::string* why = nullptr);
// Whether the loaded library takes the BoIP endpoint from the program (its
// optional entry point tolvane_desktop_set_boip_endpoint); without it the
// runtime connects where its configuration file says.
bool tolvane_can_take_endpoint();
// Loads as above and starts the runtime, telling it (when it can be told) to
// connect to 127.0.0.1:`boip_port`; 0 or -1 with the session's error message
// set and copied to *why (empty as for tolvane_load).
int tolvane_start(adamsession* s, int boip_port = ADAMSESSION_BOIP_PORT, std::string* why = nullptr);
void tolvane_stop(adamsession* s);

// Copies the runtime's recent log; returns the library's result, or 0.
int tolvane_copy_log(char* buf, int size);

// Puts an image of the SD folder into a drive of the running runtime through
// its optional entry point tolvane_desktop_insert_image: 1 with the drive in
// `out`, 0 with the runtime's reason in `out`, -1 when the runtime is not
// running or has no such entry point.
int tolvane_insert_image(adamsession* s, const char* name, int boot, char* out, int size);

// Adds the runtime's sound to `count` samples already in `buf` (audio thread).
void tolvane_mix_audio(adamsession* s, int16_t* buf, int count, int rate);

// A free TCP port on 127.0.0.1 for the runtime's web page, or 0.
int pick_free_webui_port();

// Gamepads: up to eight USB or Bluetooth game controllers driving the two
// emulated controllers, through SDL's game-controller API (raw joystick API
// for pads SDL has no layout for).
//
// A thread of its own polls SDL every 16 ms (500 ms with no pad), opens pads
// as they are plugged in and closes them as they go, decides which
// controller each pad drives, and turns buttons, hats and triggers (through
// the bindings) and the left stick (directly) into holds on the controller
// targets (session/input.h); buttons bound to a reset post the system action.
//
// Which port a pad drives: the owner of port p is the first pad pinned to p,
// else the p-th automatic pad in the order they were opened; a pad drives
// port 0 when it owns it, else port 1 when it owns it, else nothing. Pins
// are remembered by the pad's GUID and name in the setting "pad_assign"
// (pad_assign.h), so a pad gets its controller back when plugged in again.
//
// The generation counter moves on every announced connection and every
// disconnection, and survives a restart of the thread within a session,
// when the pads already plugged in are opened without announcements and what
// they hold is pressed again.
//
// Locks: the pad manager lock comes before the bindings lock and the input
// lock; the settings are written only after it is released. Every query may
// run on any thread; with no running thread they give 0, -1 or nothing.
#pragma once

#include <cstdint>

struct adamsession;

// Lifecycle, driven by the session's start and stop. gamepad_start: 0, or -1
// with the session's last error set (the session then runs without pads);
// nothing when already running. gamepad_stop is harmless when stopped.
int gamepad_start(adamsession* s);
void gamepad_stop(adamsession* s);

int adamsession_gamepad_count(adamsession* s);
// The pad's name ("Gamepad" when SDL has none) into buf; the length written.
int adamsession_gamepad_name(adamsession* s, int index, char* buf, int size);
// -1 automatic (also for a bad index), 0 or 1 pinned to that controller.
int adamsession_gamepad_assignment(adamsession* s, int index);
// The port the pad drives now, or -1.
int adamsession_gamepad_effective_port(adamsession* s, int index);
uint64_t adamsession_gamepad_generation(adamsession* s);
// Choice 0 or 1 pins pad `index` to that controller; anything else makes it
// automatic. Takes effect on the thread's next pass.
void adamsession_gamepad_assign(adamsession* s, int index, int choice);

// Button capture for rebinding: while it is active the next press on any pad
// is recorded instead of acting.
void adamsession_gamepad_capture_begin(adamsession* s);
void adamsession_gamepad_capture_cancel(adamsession* s);
// 1 with the pad button code when a press was captured (capturing stops), else 0.
int adamsession_gamepad_capture_poll(adamsession* s, int* code);

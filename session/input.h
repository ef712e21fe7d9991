// Input routing: where host keys, gamepads and the pointer meet the machine.
//
// The session keeps, for each of the 36 controller targets (see input_map.h),
// a mask of who holds it:
//   bit 0       the host keyboard (one bit for all keys)
//   bits 1-8    gamepad slot 0-7, by a button
//   bits 9-16   gamepad slot 0-7, by its stick
//   bit 17      the pointer on the drawn controllers
// A target counts as held while any bit is set, so a control held by a pad
// and a key stays held until both let go. Every change recomputes the port's
// controller word and hands it to the machine (adamsession_joystick_raw); a
// session without a machine keeps the word and sends nothing.
//
// Host keys drive what the bindings (bindings.h) bind them to. The key that
// pressed each target is remembered, so auto-repeated key-downs change
// nothing and a key-up releases what its key-down pressed, whatever the
// bindings say by then. With no binding, Ctrl+digit (the digit row or the
// keypad) presses that digit on controller 1's keypad.
//
// System actions (0 Reset Computer, 1 Reset Game) can be posted from any
// thread and are taken by the main window's timer, which carries them out.
//
// Locks: the bindings lock is taken and released before the input lock, never
// inside it; resets and typed keys are requested after the input lock is
// released. Every call accepts a null session or one without input state
// and then does nothing (or returns the idle value); out-of-range ports,
// slots and targets are ignored.
#pragma once

#include <cstdint>

struct adamsession;
struct adam_input;

// Lifecycle, driven by the session. input_init creates the state (idle words)
// and sets up the bindings; doing it twice is harmless. input_shutdown shuts
// the bindings down and frees the state; call it after the emulation and
// gamepad threads have stopped, while the settings are still open.
void input_init(adamsession* s);
void input_shutdown(adamsession* s);
adam_input* session_input(adamsession* s);

// A host key going down or up; `ctrl`: a Control key is held. 1 when the key
// drove a control or a reset (the caller must then not type it), else 0.
int adamsession_input_key(adamsession* s, uint32_t keysym, int down, int ctrl);

// Targets 0-35: the keyboard's hold. 36, 37: a reset on the press.
void adamsession_press(adamsession* s, int target, int down);
// Gamepad slot 0-7 holding target 0-35 by a button.
void session_gamepad_press(adamsession* s, int slot, int target, int down);
// Gamepad slot 0-7 holding control 0-17 of port 0-1 by its stick.
void session_gamepad_stick(adamsession* s, int slot, int port, int control, int down);
// The pointer holds exactly the port's controls whose bit is set in `mask`.
void adamsession_pointer_set(adamsession* s, int port, uint32_t mask);

// Lets go of everything the host keyboard holds (focus lost); pads and the
// pointer keep theirs.
void adamsession_release_all(adamsession* s);
// Lets go of every hold of every kind (the session stops).
void input_release_everything(adamsession* s);
// Sends both words again (a new machine starts with the current state).
void input_resend(adamsession* s);

// The port's current word; 0x7F7F for a bad port.
uint16_t adamsession_controller_word(adamsession* s, int port);
uint16_t adamsession_gamepad_last_state(adamsession* s, int port);
// The port's controls that count as held (opposite directions cancelled, at
// most one keypad key), bit t for control t.
uint32_t adamsession_buttons_held(adamsession* s, int port);

// System actions.
void adamsession_sysaction_post(adamsession* s, int action);
// 1 with the action (Reset Computer first) when one is pending, else 0.
int adamsession_sysaction_take(adamsession* s, int* action);
// Carries an action out: asks the machine for a computer (0) or game (1) reset.
void adamsession_sysaction(adamsession* s, int action);

// Bindings: which host key and which gamepad button drive each of the 38
// binding targets (see input_map.h). Each target has at most one key and at
// most one button.
//
// One table per process, under its own lock. It starts from the built-in
// defaults the first time anything uses it, so lookups work (without
// persistence) even before bindings_init; bindings_init links it to a
// session's settings, where only the differences from the defaults are kept,
// in the text setting "bindings": items separated by one space, in target
// order, for each changed target first "%d.k:%u" (target, keysym) when its
// key differs, then "%d.b:%d" (target, button) when its button differs. For
// example controller 1 Up moved to W with its button removed is
// "12.k:119 12.b:-1"; an empty text means every binding has its default.
//
// Keys are compared with capital letters folded to lower case. A key drives
// at most one target: binding it takes it from any other target. A button is
// taken only from targets of the same controller, or when either target is a
// system action, so one button may drive the same control on both
// controllers (a pad drives only its own port).
//
// Pad button codes: 0-14 gamepad buttons, 15 and 16 the left and right
// trigger, 64 + n raw joystick button n, 192 + hat * 8 + direction for raw
// joystick hats, -1 no button.
//
// Lock order: the settings lock may be taken inside the bindings lock; the
// input lock is never held while the bindings lock is taken. The naming calls
// format into buffers of this module (one per thread): copy the result before
// the next naming call.
#pragma once

#include <cstdint>

struct adamsession;

constexpr int ADAM_PAD_BUTTON_NONE = -1;

void bindings_init(adamsession* s);
void bindings_shutdown(adamsession* s);

// "A"-"Z" folded to "a"-"z"; anything else unchanged.
uint32_t bindings_fold(uint32_t keysym);
// The targets bound to the (folded) key, in target order, at most `capacity`;
// 0 for keysym 0.
int bindings_targets_for_key(uint32_t keysym, int* targets, int capacity);
// The first target bound to the key, or -1.
int adamsession_target_for_key(adamsession* s, uint32_t keysym);
// The target a pad on `port` (0 or 1; other values count as 0) drives with
// `button`: the first of the port's controls bound to it, else Reset Computer
// or Reset Game when bound to one, else -1.
int adamsession_target_for_button(adamsession* s, int port, int button);

uint32_t bindings_keysym_of(int target);  // 0 for a bad target
int bindings_button_of(int target);       // -1 for a bad target
// Keysym in the low 32 bits, button in the high 32 bits.
uint64_t adamsession_binding_get(adamsession* s, int target);

// Binds a key (0 unbinds) or a button (-1 unbinds) to a target and saves the
// table. `text` (may be null) receives the names of the targets that lost it,
// joined by ", ", or "".
void adamsession_binding_set_key(adamsession* s, int target, uint32_t keysym, char* text, int text_size);
void adamsession_binding_set_button(adamsession* s, int target, int button, char* text, int text_size);
// Every binding back to its default; the setting becomes "".
void adamsession_bindings_reset(adamsession* s);

// "Key 5", "Up", "Fire R", "Reset Computer"...; "" for a bad target.
const char* adam_target_short_name(int target);
// "Controller 2: Fire R", "Reset Game"...; "" for a bad target.
const char* adam_target_name(int target);
// "A", "Left Trigger", "Button 3", "Hat 0 Up-Right"...; "" for other codes.
const char* adam_pad_button_name(int code);

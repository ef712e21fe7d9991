// The fixed mappings of the input layer: binding target numbers, the
// controller word the machine reads, and host keys to ADAM key codes.
//
// Binding targets: controller c (1 or 2) owns (c - 1) * 18 + t, with t the
// control: 0-9 keypad digits, 10 "*", 11 "#", 12 Up, 13 Down, 14 Left,
// 15 Right, 16 Fire L, 17 Fire R. Target 36 is Reset Computer, 37 Reset Game.
// Within one controller the 18 controls also form an 18-bit mask, bit t for
// control t; that mask is what the on-screen controllers and the gamepads
// exchange with the input layer.
//
// Controller word (one per port, active-low, idle 0x7F7F):
//   bit 8 Up, bit 9 Right, bit 10 Down, bit 11 Left, bit 14 Fire L (0 = held),
//   bits 0-3 the keypad key's index (0-9, 10 "*", 11 "#", 15 no key),
//   bit 6 Fire R (0 = held); bits 12, 13, 4, 5 stay 1, bits 15 and 7 stay 0.
// The keypad nibble is the key's index, not the hand controller's wiring code:
// the machine translates it when the processor reads the keypad.
//
// Everything here is pure and may be used from any thread.
#pragma once

#include <cstdint>

constexpr int ADAM_CONTROLS_PER_PORT = 18;
constexpr int ADAM_CONTROLLER_TARGETS = 36;  // targets 0-35 drive a controller
constexpr int ADAM_TARGET_COUNT = 38;
constexpr int ADAM_TARGET_RESET_COMPUTER = 36;
constexpr int ADAM_TARGET_RESET_GAME = 37;

// Controls within one controller.
constexpr int ADAM_CONTROL_STAR = 10;
constexpr int ADAM_CONTROL_HASH = 11;
constexpr int ADAM_CONTROL_UP = 12;
constexpr int ADAM_CONTROL_DOWN = 13;
constexpr int ADAM_CONTROL_LEFT = 14;
constexpr int ADAM_CONTROL_RIGHT = 15;
constexpr int ADAM_CONTROL_FIRE_L = 16;
constexpr int ADAM_CONTROL_FIRE_R = 17;

constexpr uint32_t ADAM_KEYPAD_CONTROLS = 0xFFF;  // bits 0-11 of a control mask
constexpr uint32_t ADAM_ALL_CONTROLS = (1u << ADAM_CONTROLS_PER_PORT) - 1;

constexpr uint16_t ADAM_WORD_IDLE = 0x7F7F;
constexpr int ADAM_KEYPAD_NONE = 15;

// System actions, as posted by the input side and carried out by the shell.
constexpr int ADAM_SYSACTION_RESET_COMPUTER = 0;
constexpr int ADAM_SYSACTION_RESET_GAME = 1;

// The controller word for one port. A keypad index of 14 or more (or below 0)
// means no key.
uint16_t adam_controller_encode(int up, int down, int left, int right, int fire_l, int fire_r, int keypad);

// The controls of a port that count as held, from the controls someone holds:
// Up with Down and Left with Right cancel each other, and of several keypad
// keys only the lowest index (digits, then "*", then "#") counts.
uint32_t adam_effective_controls(uint32_t held);

// The controller word for a mask of held controls (cancellation included).
uint16_t adam_word_from_controls(uint32_t held);

// The ADAM key code for a host key that carries no character of its own
// (navigation keys, keypad, F1-F6, Ctrl+letter), else `character` when it is
// printable ASCII, else -1.
int adam_key_from_event(uint32_t keysym, int character, int ctrl);

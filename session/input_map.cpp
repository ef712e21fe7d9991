// Controller words and host-key translation.
#include "session/input_map.h"

#include <bit>

// The lines are active low: each pressed input clears its bit in the idle word (up 8, right 9,
// down 10, left 11, left fire 14, right fire 6). The low four bits carry the keypad index. An
// index outside 0-13 becomes ADAM_KEYPAD_NONE.
uint16_t adam_controller_encode(int up, int down, int left, int right, int fire_l, int fire_r, int keypad) {
    uint16_t word = ADAM_WORD_IDLE;
    if (up) word &= ~(1u << 8);
    if (right) word &= ~(1u << 9);
    if (down) word &= ~(1u << 10);
    if (left) word &= ~(1u << 11);
    if (fire_l) word &= ~(1u << 14);
    if (fire_r) word &= ~(1u << 6);
    const int index = (keypad >= 0 && keypad < 14) ? keypad : ADAM_KEYPAD_NONE;
    return static_cast<uint16_t>((word & 0xFFF0) | index);
}

// Opposite directions held together cancel. 0u - keys is the two's complement, so keys & (0u -
// keys) keeps only the lowest set bit. With keypad controls 3 and 5 held, only 3 survives.
uint32_t adam_effective_controls(uint32_t held) {
    held &= ADAM_ALL_CONTROLS;
    const uint32_t up_down = (1u << ADAM_CONTROL_UP) | (1u << ADAM_CONTROL_DOWN);
    const uint32_t left_right = (1u << ADAM_CONTROL_LEFT) | (1u << ADAM_CONTROL_RIGHT);
    if ((held & up_down) == up_down) held &= ~up_down;
    if ((held & left_right) == left_right) held &= ~left_right;
    const uint32_t keys = held & ADAM_KEYPAD_CONTROLS;
    held = (held & ~ADAM_KEYPAD_CONTROLS) | (keys & (0u - keys));  // keep the lowest key only
    return held;
}

uint16_t adam_word_from_controls(uint32_t held) {
    const uint32_t c = adam_effective_controls(held);
    const uint32_t keys = c & ADAM_KEYPAD_CONTROLS;
    // The keypad index is the bit number of the surviving key control.
    const int keypad = keys ? std::countr_zero(keys) : ADAM_KEYPAD_NONE;
    auto on = [c](int control) { return (c >> control) & 1 ? 1 : 0; };
    return adam_controller_encode(on(ADAM_CONTROL_UP), on(ADAM_CONTROL_DOWN), on(ADAM_CONTROL_LEFT),
                                  on(ADAM_CONTROL_RIGHT), on(ADAM_CONTROL_FIRE_L), on(ADAM_CONTROL_FIRE_R), keypad);
}

// Named keys are matched first, so they win even with Ctrl held. Ctrl+letter gives 1-26 (Ctrl+C
// gives 3). Keypad digits give ASCII digits, F1-F6 give 129-134, and any other printable character
// is passed through. Everything else gives -1.
int adam_key_from_event(uint32_t keysym, int character, int ctrl) {
    switch (keysym) {
    case 0xFF08: return 8;     // BackSpace
    case 0xFF09: return 9;     // Tab
    case 0xFF0D: return 13;    // Return
    case 0xFF1B: return 27;    // Escape
    case 0xFF50: return 168;   // Home
    case 0xFF51: return 163;   // Left
    case 0xFF52: return 160;   // Up
    case 0xFF53: return 161;   // Right
    case 0xFF54: return 162;   // Down
    case 0xFF63: return 148;   // Insert
    case 0xFF65: return 145;   // Undo
    case 0xFFFF: return 151;   // Delete
    case 0xFF8D: return 13;    // keypad Enter
    case 0xFFAA: return '*';
    case 0xFFAB: return '+';
    case 0xFFAD: return '-';
    case 0xFFAE: return '.';
    case 0xFFAF: return '/';
    default: break;
    }
    if (ctrl) {
        if (keysym >= 'a' && keysym <= 'z') return static_cast<int>(keysym - 'a' + 1);
        if (keysym >= 'A' && keysym <= 'Z') return static_cast<int>(keysym - 'A' + 1);
    }
    if (keysym >= 0xFFB0 && keysym <= 0xFFB9) return static_cast<int>('0' + (keysym - 0xFFB0));
    if (keysym >= 0xFFBE && keysym <= 0xFFC3) return static_cast<int>(129 + (keysym - 0xFFBE));  // smart keys I-VI
    if (character >= 32 && character <= 126) return character;
    return -1;
}

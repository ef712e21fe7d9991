// The on-screen ADAM keyboard: its layout and the keys pressed on it.
//
// The layout (`k_caps`) has the 75 keys of the ADAM keyboard in key units: a
// plain key is 1 x 1, rows are 1.1 apart and the whole keyboard is
// 22.175 x 6.5. Each key sends one ADAM key code, or another one while SHIFT
// is latched. SHIFT and CONTROL (codes 1 and 2) and LOCK (code 3) send
// nothing: a press flips their latch. The next key sent uses the latches and
// clears SHIFT and CONTROL; LOCK stays until pressed again.
//
// The pressed keys and latches live in the session's input state under the
// input lock; the code a press produces is queued on the machine's keyboard
// (adamsession_key) after the lock is released.
#pragma once

#include <cstdint>

struct adamsession;

constexpr int ADAM_KEYCAP_COUNT = 75;
constexpr float ADAM_KEYBOARD_WIDTH = 22.175f;
constexpr float ADAM_KEYBOARD_HEIGHT = 6.5f;
// A key clicked on the drawn keyboard stays lit at least this long.
constexpr int64_t ADAM_KEYCAP_FLASH_NS = 120'000'000;

enum adam_keycap_kind {
    ADAM_KEYCAP_CHARACTER,
    ADAM_KEYCAP_SPECIAL,
    ADAM_KEYCAP_SMART,
    ADAM_KEYCAP_EDITING,
    ADAM_KEYCAP_MODIFIER,  // SHIFT and CONTROL: latch
    ADAM_KEYCAP_LOCK,      // LOCK: latches
    ADAM_KEYCAP_ARROW,
    ADAM_KEYCAP_SPACE,
};

struct adam_keycap {
    const char* label;          // UTF-8; the arrows are drawn as arrow characters
    const char* shifted_label;  // the shifted character of a non-letter character key, else null
    int code;
    int shifted_code;  // sent while SHIFT is latched
    float x, y, w, h;  // key units
    adam_keycap_kind kind;
};

extern const adam_keycap k_caps[ADAM_KEYCAP_COUNT];

// The layout table; count 75, width 22.175, height 6.5 (any out pointer may be null).
const adam_keycap* adamsession_keyboard_layout(int* count, float* width, float* height);

// A press or release of key `index` (0-74) on the drawn keyboard.
void adamsession_keyboard_press(adamsession* s, int index, int down);
// Bit 0: the key is down or was pressed less than 120 ms ago. Bit 1 (SHIFT,
// CONTROL and LOCK only): its latch is set.
int adamsession_keyboard_held(adamsession* s, int index);
// Lets every key go and clears the three latches.
void adamsession_keyboard_release(adamsession* s);

// The keyboard's state and the steps above without the session and its lock.
struct adam_keyboard_state {
    uint8_t pressed[ADAM_KEYCAP_COUNT];
    int64_t press_ns[ADAM_KEYCAP_COUNT];  // monotonic time of the last press, 0 = never
    bool shift, control, lock;
};

// Applies one press or release at time `now_ns`; the ADAM key code to send, or -1.
int adam_keyboard_apply(adam_keyboard_state* k, int index, int down, int64_t now_ns);
// What adamsession_keyboard_held reports at time `now_ns`.
int adam_keyboard_held_at(const adam_keyboard_state* k, int index, int64_t now_ns);

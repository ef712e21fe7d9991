// The on-screen ADAM keyboard: layout table, latches and the codes keys send.
#include "session/keyboard.h"

#include <chrono>

#include "session/input_state.h"
#include "session/session.h"

namespace {

// These aliases are used only in the rows of k_caps below.
constexpr adam_keycap_kind CH = ADAM_KEYCAP_CHARACTER;
constexpr adam_keycap_kind SP = ADAM_KEYCAP_SPECIAL;
constexpr adam_keycap_kind SM = ADAM_KEYCAP_SMART;
constexpr adam_keycap_kind ED = ADAM_KEYCAP_EDITING;
constexpr adam_keycap_kind MO = ADAM_KEYCAP_MODIFIER;
constexpr adam_keycap_kind LK = ADAM_KEYCAP_LOCK;
constexpr adam_keycap_kind AR = ADAM_KEYCAP_ARROW;
constexpr adam_keycap_kind SPC = ADAM_KEYCAP_SPACE;

// Both SHIFT keycaps carry code 1 and so share the shift latch. Any other modifier cap, which is
// CONTROL with code 2, drives the control latch.
constexpr int k_code_shift = 1;

// Steady-clock time stamped into press_ns and compared against ADAM_KEYCAP_FLASH_NS.
int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool is_lower(int c) { return c >= 'a' && c <= 'z'; }
bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }

// What the latches do to a key's code.
int apply_latches(int code, const adam_keyboard_state* k) {
    // LOCK raises only lower-case letters, so other codes fall through to the CONTROL rules.
    if (k->lock && is_lower(code)) return k->control ? code - 96 : code - 32;
    if (!k->control) return code;
    if (is_lower(code)) return code - 96;
    if (is_upper(code)) return code - 64;
    // Codes 64-95 keep their low five bits, e.g. '@' (64) gives 0 and '[' (91) gives 27. Digits
    // and codes of 128 and above pass through unchanged.
    if (code >= 64 && code <= 95) return code & 31;
    return code;
}

}  // namespace

// Letter keys are labelled with the capital and send the lower-case letter;
// SHIFT sends the capital.
const adam_keycap k_caps[ADAM_KEYCAP_COUNT] = {
    {"ESCAPE/WP", nullptr, 27, 128, 0, 0, 1.55f, 1, SP},
    {"WILD CARD", nullptr, 144, 152, 1.65f, 0, 1.55f, 1, ED},
    {"I", nullptr, 129, 129, 3.85f, 0, 1.55f, 1, SM},
    {"II", nullptr, 130, 130, 5.5f, 0, 1.55f, 1, SM},
    {"III", nullptr, 131, 131, 7.15f, 0, 1.55f, 1, SM},
    {"IV", nullptr, 132, 132, 8.8f, 0, 1.55f, 1, SM},
    {"V", nullptr, 133, 133, 10.45f, 0, 1.55f, 1, SM},
    {"VI", nullptr, 134, 134, 12.1f, 0, 1.55f, 1, SM},
    {"UNDO", nullptr, 145, 153, 14.3f, 0, 1.55f, 1, ED},
    {"BACK SPACE", nullptr, 8, 8, 15.95f, 0, 1.55f, 1, SP},
    {"MOVE/COPY", nullptr, 146, 154, 18.15f, 0, 1.275f, 1, ED},
    {"STORE/GET", nullptr, 147, 155, 19.525f, 0, 1.275f, 1, ED},
    {"CLEAR", nullptr, 150, 158, 20.9f, 0, 1.275f, 1, ED},
    {"1", "!", 49, 33, 0, 1.1f, 1, 1, CH},
    {"2", "@", 50, 64, 1.1f, 1.1f, 1, 1, CH},
    {"3", "#", 51, 35, 2.2f, 1.1f, 1, 1, CH},
    {"4", "$", 52, 36, 3.3f, 1.1f, 1, 1, CH},
    {"5", "%", 53, 37, 4.4f, 1.1f, 1, 1, CH},
    {"6", "^", 54, 94, 5.5f, 1.1f, 1, 1, CH},
    {"7", "&", 55, 38, 6.6f, 1.1f, 1, 1, CH},
    {"8", "*", 56, 42, 7.7f, 1.1f, 1, 1, CH},
    {"9", "(", 57, 40, 8.8f, 1.1f, 1, 1, CH},
    {"0", ")", 48, 41, 9.9f, 1.1f, 1, 1, CH},
    {"-", "_", 45, 95, 11, 1.1f, 1, 1, CH},
    {"=", "+", 61, 43, 12.1f, 1.1f, 1, 1, CH},
    {"^", "~", 94, 126, 13.2f, 1.1f, 1, 1, CH},
    {"\\", "|", 92, 124, 14.3f, 1.1f, 1, 1, CH},
    {"INSERT", nullptr, 148, 156, 18.15f, 1.1f, 1.275f, 1, ED},
    {"PRINT", nullptr, 149, 157, 19.525f, 1.1f, 1.275f, 1, ED},
    {"DELETE", nullptr, 151, 159, 20.9f, 1.1f, 1.275f, 1, ED},
    {"TAB", nullptr, 9, 9, 0, 2.2f, 1.55f, 1, SP},
    {"Q", nullptr, 113, 81, 1.65f, 2.2f, 1, 1, CH},
    {"W", nullptr, 119, 87, 2.75f, 2.2f, 1, 1, CH},
    {"E", nullptr, 101, 69, 3.85f, 2.2f, 1, 1, CH},
    {"R", nullptr, 114, 82, 4.95f, 2.2f, 1, 1, CH},
    {"T", nullptr, 116, 84, 6.05f, 2.2f, 1, 1, CH},
    {"Y", nullptr, 121, 89, 7.15f, 2.2f, 1, 1, CH},
    {"U", nullptr, 117, 85, 8.25f, 2.2f, 1, 1, CH},
    {"I", nullptr, 105, 73, 9.35f, 2.2f, 1, 1, CH},
    {"O", nullptr, 111, 79, 10.45f, 2.2f, 1, 1, CH},
    {"P", nullptr, 112, 80, 11.55f, 2.2f, 1, 1, CH},
    {"[", "{", 91, 123, 12.65f, 2.2f, 1, 1, CH},
    {"]", "}", 93, 125, 13.75f, 2.2f, 1, 1, CH},
    {"RETURN", nullptr, 13, 13, 14.96f, 2.2f, 1.55f, 2.1f, SP},
    {"CONTROL", nullptr, 2, 2, 0, 3.3f, 1.825f, 1, MO},
    {"A", nullptr, 97, 65, 1.925f, 3.3f, 1, 1, CH},
    {"S", nullptr, 115, 83, 3.025f, 3.3f, 1, 1, CH},
    {"D", nullptr, 100, 68, 4.125f, 3.3f, 1, 1, CH},
    {"F", nullptr, 102, 70, 5.225f, 3.3f, 1, 1, CH},
    {"G", nullptr, 103, 71, 6.325f, 3.3f, 1, 1, CH},
    {"H", nullptr, 104, 72, 7.425f, 3.3f, 1, 1, CH},
    {"J", nullptr, 106, 74, 8.525f, 3.3f, 1, 1, CH},
    {"K", nullptr, 107, 75, 9.625f, 3.3f, 1, 1, CH},
    {"L", nullptr, 108, 76, 10.725f, 3.3f, 1, 1, CH},
    {";", ":", 59, 58, 11.825f, 3.3f, 1, 1, CH},
    {"'", "\"", 39, 34, 12.925f, 3.3f, 1, 1, CH},
    {"\u2191", nullptr, 160, 160, 19.525f, 3.3f, 1.275f, 1, AR},
    {"SHIFT", nullptr, 1, 1, 0, 4.4f, 2.375f, 1, MO},
    {"Z", nullptr, 122, 90, 2.475f, 4.4f, 1, 1, CH},
    {"X", nullptr, 120, 88, 3.575f, 4.4f, 1, 1, CH},
    {"C", nullptr, 99, 67, 4.675f, 4.4f, 1, 1, CH},
    {"V", nullptr, 118, 86, 5.775f, 4.4f, 1, 1, CH},
    {"B", nullptr, 98, 66, 6.875f, 4.4f, 1, 1, CH},
    {"N", nullptr, 110, 78, 7.975f, 4.4f, 1, 1, CH},
    {"M", nullptr, 109, 77, 9.075f, 4.4f, 1, 1, CH},
    {",", "<", 44, 60, 10.175f, 4.4f, 1, 1, CH},
    {".", ">", 46, 62, 11.275f, 4.4f, 1, 1, CH},
    {"/", "?", 47, 63, 12.375f, 4.4f, 1, 1, CH},
    {"SHIFT", nullptr, 1, 1, 13.475f, 4.4f, 2.925f, 1, MO},
    {"\u2190", nullptr, 163, 163, 18.15f, 4.4f, 1.275f, 1, AR},
    {"HOME", nullptr, 168, 169, 19.525f, 4.4f, 1.275f, 1, SP},
    {"\u2192", nullptr, 161, 161, 20.9f, 4.4f, 1.275f, 1, AR},
    {"LOCK", nullptr, 3, 3, 0, 5.5f, 1.55f, 1, LK},
    {"SPACE", nullptr, 32, 32, 2.2f, 5.5f, 9.8f, 1, SPC},
    {"\u2193", nullptr, 162, 162, 19.525f, 5.5f, 1.275f, 1, AR},
};

const adam_keycap* adamsession_keyboard_layout(int* count, float* width, float* height) {
    if (count) *count = ADAM_KEYCAP_COUNT;
    if (width) *width = ADAM_KEYBOARD_WIDTH;
    if (height) *height = ADAM_KEYBOARD_HEIGHT;
    return k_caps;
}

// An index outside 0-74 changes nothing and returns -1.
int adam_keyboard_apply(adam_keyboard_state* k, int index, int down, int64_t now) {
    if (index < 0 || index >= ADAM_KEYCAP_COUNT) return -1;
    k->pressed[index] = down ? 1 : 0;
    // A release clears only pressed, and press_ns keeps the press time so the key still flashes
    // for its full interval.
    if (!down) return -1;
    k->press_ns[index] = now;

    const adam_keycap& cap = k_caps[index];
    // Pressing SHIFT or CONTROL a second time before another key cancels its latch.
    if (cap.kind == ADAM_KEYCAP_MODIFIER) {
        bool& latch = cap.code == k_code_shift ? k->shift : k->control;
        latch = !latch;
        return -1;
    }
    if (cap.kind == ADAM_KEYCAP_LOCK) {
        k->lock = !k->lock;
        return -1;
    }
    // SHIFT picks the shifted code first, and the latches are applied to that code. For example,
    // SHIFT with CONTROL on 'c' gives 67, then 3.
    const int code = apply_latches(k->shift ? cap.shifted_code : cap.code, k);
    // Every key that sends a code clears both one-shot latches, including smart and editing keys.
    // LOCK is left as it is.
    k->shift = false;
    k->control = false;
    return code;
}

// An index outside 0-74 reports 0.
int adam_keyboard_held_at(const adam_keyboard_state* k, int index, int64_t now) {
    if (index < 0 || index >= ADAM_KEYCAP_COUNT) return 0;
    int held = 0;
    // For example, a key pressed at t and released at t + 10 ms still reports bit 0 at t + 50 ms
    // but not at t + 130 ms. A press_ns of 0 means never pressed and gives no flash.
    if (k->pressed[index] || (k->press_ns[index] != 0 && now - k->press_ns[index] < ADAM_KEYCAP_FLASH_NS)) held |= 1;
    const adam_keycap& cap = k_caps[index];
    bool latched = false;
    if (cap.kind == ADAM_KEYCAP_MODIFIER) latched = cap.code == k_code_shift ? k->shift : k->control;
    if (cap.kind == ADAM_KEYCAP_LOCK) latched = k->lock;
    if (latched) held |= 2;
    return held;
}

void adamsession_keyboard_press(adamsession* s, int index, int down) {
    adam_input* in = session_input(s);
    if (in == nullptr) return;
    int code;
    {
        std::lock_guard<std::mutex> lock(in->lock);
        // Only the state change runs under the input lock. The code is sent after the guard's
        // scope ends, so adamsession_key runs without that lock held.
        code = adam_keyboard_apply(&in->keyboard, index, down, now_ns());
    }
    // A code of 0, such as CONTROL with '@', is sent as well. Only -1 means nothing to send.
    if (code >= 0) adamsession_key(s, code);
}

int adamsession_keyboard_held(adamsession* s, int index) {
    adam_input* in = session_input(s);
    // A session without input state reports every key as up and unlatched.
    if (in == nullptr) return 0;
    std::lock_guard<std::mutex> lock(in->lock);
    return adam_keyboard_held_at(&in->keyboard, index, now_ns());
}

void adamsession_keyboard_release(adamsession* s) {
    adam_input* in = session_input(s);
    if (in == nullptr) return;
    std::lock_guard<std::mutex> lock(in->lock);
    // Value-initialising the state zeroes pressed, press_ns and all three latches, so no key stays
    // lit or flashing afterwards.
    in->keyboard = adam_keyboard_state{};
}

// The host keyboard on the emulated machine: what the main window does with
// a key event that is not one of its own function keys.
//
// A key that has a keysym (session/hid_keys.h) goes to the input layer first
// (adamsession_input_key): a bound key drives its control and types nothing.
// An unbound key types through the characters the host's keyboard layout
// gives it (Shift, Caps Lock, AltGr, Ctrl+letter as codes 1-26), except the
// navigation keys and F1-F6, which send their ADAM codes (HOME, the arrows,
// INSERT, DELETE, smart keys I-VI), decided by what the key means under the
// layout now (so the keypad's 7 with Num Lock off is HOME). Text composed by
// an input method (dead keys, a compose key) types through
// adam_key_commit. Alt+F4 and Alt combinations are left to
// the window system and the menu bar.
//
// Qt delivers a held key's auto-repeat as press/release pairs; the repeated
// releases are swallowed here so that a held control stays held, and the
// repeated presses type again as the host's auto-repeat should.
//
// The values are those of a QKeyEvent (see adam_qt_keysym) so that this file
// needs no Qt headers. Window thread only.
#pragma once

#include <cstdint>

struct adamsession;

struct adam_key_event {
    int down;                  // press (1) or release (0)
    int autorepeat;            // QKeyEvent::isAutoRepeat()
    unsigned native_scan_code; // QKeyEvent::nativeScanCode()
    int key;                   // QKeyEvent::key()
    const char* text;          // QKeyEvent::text() as UTF-8, may be null
    unsigned modifiers;        // QKeyEvent::modifiers()
};

// 1 when the event was used (the window must not pass it on), else 0.
int adam_qt_key_event(adamsession* s, const adam_key_event& e);
// The keysym adam_qt_key_event would use for the event, or 0 (for a window
// that captures a key to bind).
uint32_t adam_qt_event_keysym(const adam_key_event& e);
// Types one character on the ADAM keyboard when it is 1-126.
void adam_key_char(adamsession* s, int character);
// Types the text an input method commits (a compose sequence or a dead key
// and the key after it), given as UTF-8: each character that the ADAM has,
// with the spacing accents (´ ¨ ˋ ˜ ˆ) as their ASCII forms; anything else,
// such as a combining accent, types nothing.
void adam_key_commit(adamsession* s, const char* utf8);

namespace qt_mod {
constexpr unsigned Shift = 0x02000000, Control = 0x04000000, Alt = 0x08000000, Meta = 0x10000000;
}

// Host key codes: one platform-independent number per host key.
//
// A keysym is a 32-bit key identity that means the same physical key on every
// platform and keyboard layout, so that a binding saved on one host works on
// another:
//   - the X11 keysym when the key has one: printable keys give their unshifted
//     ASCII character (letters lower-case), other keys the X11 function keysym
//     (0xFF00 range: 0xFF0D Return, 0xFFBE F1, 0xFFB8 Keypad 8, ...);
//   - otherwise 0x10000 + the key's USB HID usage (Keyboard/Keypad page, 1-231);
//   - 0 means no key.
//
// Every platform's key code goes through the HID usage: Windows set-1 scan
// codes (with or without the E0 "extended" prefix), Linux evdev key codes and
// macOS virtual key codes each have a table to the usage, and one table takes
// the usage to the X11 keysym. The tables are constant; every function here is
// pure and may be called from any thread.
//
// Names: adam_hid_usage_name gives the HID name of a usage ("Keypad Enter",
// "International 3"); adamsession_keysym_name gives the name shown to the user
// for a keysym ("Up", "Keypad 8", "F13", "Key 0xFFAD").
//
// Qt on Linux: adam_qt_keysym turns what a Qt key event carries into a keysym
// without needing Qt itself; see its comment.
#pragma once

#include <cstdint>

// Platform key code -> HID usage; 0 when the key is unknown or the code is
// outside the table.
unsigned adamsession_hid_from_win_scancode(unsigned scan, int extended);
unsigned adamsession_hid_from_evdev(unsigned code);
unsigned adamsession_hid_from_macos_keycode(unsigned code);

// HID usage -> keysym: the X11 keysym, else 0x10000 + usage; 0 for usage 0 or
// above 231.
uint32_t adamsession_keysym_from_hid(unsigned usage);

// Both steps at once.
uint32_t adamsession_keysym_from_win_scancode(unsigned scan, int extended);
uint32_t adamsession_keysym_from_evdev(unsigned code);
uint32_t adamsession_keysym_from_macos_keycode(unsigned code);

// The HID name of a usage, or null when it has none (usages 0-3, 130-132,
// 165-175, 222-223 and anything above 231). The text is static.
const char* adam_hid_usage_name(unsigned usage);

// Writes the display name of a keysym into `buf`, cut to fit and always
// terminated, and returns what snprintf reports: the length of the whole name,
// which exceeds size - 1 when it was cut. A null buffer or a size below 1
// writes nothing and returns 0. Keysym 0 gives "".
int adamsession_keysym_name(uint32_t keysym, char* buf, int size);

// Qt key event values used by adam_qt_keysym (Qt::Key and
// Qt::KeyboardModifier), so that callers and tests need no Qt headers.
namespace qt_key {
constexpr int Escape = 0x01000000, Tab = 0x01000001, Backtab = 0x01000002,
              Backspace = 0x01000003, Return = 0x01000004, Enter = 0x01000005,
              Insert = 0x01000006, Delete = 0x01000007, Pause = 0x01000008,
              Print = 0x01000009, Home = 0x01000010, End = 0x01000011,
              Left = 0x01000012, Up = 0x01000013, Right = 0x01000014,
              Down = 0x01000015, PageUp = 0x01000016, PageDown = 0x01000017,
              Shift = 0x01000020, Control = 0x01000021,
              Alt = 0x01000023, CapsLock = 0x01000024, NumLock = 0x01000025,
              ScrollLock = 0x01000026, F1 = 0x01000030, F12 = 0x0100003b,
              Super_L = 0x01000053, Super_R = 0x01000054, Menu = 0x01000055,
              Clear = 0x0100000b, Unknown = 0x01ffffff;
constexpr unsigned KeypadModifier = 0x20000000;
}  // namespace qt_key

// The keysym of a Qt key event on Linux, or 0:
//   native_scan_code  QKeyEvent::nativeScanCode(): the X keycode, which is the
//                     evdev code + 8 under X11 and Wayland; 0 when the event
//                     carries none (synthesized events)
//   key               QKeyEvent::key()
//   text              QKeyEvent::text() as UTF-8 (may be null)
//   modifiers         QKeyEvent::modifiers() as an integer
//
// 1. Pause and Num Lock give 0xFF13 and 0xFF7F whatever their scan codes.
// 2. A scan code goes through the evdev table.
// 3. When that gives nothing: Home, the arrows, Insert, Delete and F1-F6 are
//    known by their Qt key; any other key has no keysym.
// 4. An event without a scan code (below 8) is known by its Qt key alone:
//    with the keypad modifier, a keypad key is the keypad key (its digit
//    whatever Num Lock says, as a scan code would give); otherwise the named
//    keys that have an X11 keysym (Shift, Control and Alt give the left-hand
//    key), then a printable ASCII key code (letters lower-cased), then, for an
//    unknown key, a single printable ASCII character in the text.
// Characters to type come from the event's text, not from here.
uint32_t adam_qt_keysym(unsigned native_scan_code, int key, const char* text, unsigned modifiers);

// The keysym of a Qt key that types an ADAM code when unbound, by the key
// alone: Home, the arrows, Insert, Delete and F1-F6; 0 for any other key.
// This is what the key means under the host layout now, so the keypad's 7 and
// "." with Num Lock off (Qt keys Home and Delete) are known here by their
// meaning, while adam_qt_keysym still names them Keypad 7 and Keypad . .
uint32_t adam_qt_navigation_keysym(int key);

/*
 * Maps a key code and modifier mask to a playback command, and maps a command back to the key text
 * the menus show. Only Shift, Control, Alt and Meta count as modifiers. Any other bits are masked
 * off, and the keypad bit is read on its own.
 */
#include "desktop/player_keys.h"

#include "desktop/keys.h"
#include "session/hid_keys.h"

namespace {

constexpr int k_key_plus = 0x2b, k_key_minus = 0x2d, k_key_equal = 0x3d, k_key_m = 0x4d;
// Masking to these four keeps the keypad flag and other bits from counting. For example, Pause
// with the keypad bit set still has mods == 0.
constexpr unsigned k_mods = qt_mod::Shift | qt_mod::Control | qt_mod::Alt | qt_mod::Meta;

}  // namespace

player_action player_action_for_key(int key, unsigned modifiers) {
    const unsigned mods = modifiers & k_mods;
    const bool keypad = (modifiers & qt_key::KeypadModifier) != 0;
    switch (key) {
    case qt_key::Pause: return mods == 0 ? player_action::pause : player_action::none;
    case qt_key::PageDown: return mods == 0 && !keypad ? player_action::frame_advance : player_action::none;
    case qt_key::PageUp: return mods == 0 && !keypad ? player_action::fast_forward : player_action::none;
    case qt_key::Print:
        if (mods == 0) return player_action::screenshot;
        return mods == qt_mod::Shift ? player_action::screenshot_as_shown : player_action::none;
    case k_key_plus:
    case k_key_equal:
        // "+" is a shifted key on many layouts.
        return (mods & ~qt_mod::Shift) == qt_mod::Alt ? player_action::volume_up : player_action::none;
    case k_key_minus: return mods == qt_mod::Alt ? player_action::volume_down : player_action::none;
    // Alt with a digit loads a save state, Alt with a letter opens a menu.
    case k_key_m: return mods == (qt_mod::Alt | qt_mod::Shift) ? player_action::mute : player_action::none;
    default: return player_action::none;
    }
}

const char* player_action_key_text(player_action action) {
    switch (action) {
    case player_action::pause: return "Pause";
    case player_action::frame_advance: return "Page Down";
    case player_action::fast_forward: return "Page Up";
    case player_action::screenshot: return "Print";
    case player_action::screenshot_as_shown: return "Shift+Print";
    case player_action::volume_up: return "Alt++";
    case player_action::volume_down: return "Alt+-";
    case player_action::mute: return "Alt+Shift+M";
    case player_action::none: break;
    }
    // none, and any value outside the enum, give an empty string.
    return "";
}

// The keys of the playback commands: pause, frame advance, fast-forward,
// screenshots, volume and mute.
//
// They are keys the emulated machine never gets from the host: Pause, Page
// Up, Page Down and Print Screen type nothing on the ADAM, and Alt
// combinations are never typed (keys.h). The ADAM's own keys stay its own:
// F1-F6 (its smart keys), Ctrl+letter (its control codes), the arrows, Home,
// Insert and Delete. F9, F10 and F11 belong to the main window, F12 to the
// debugger and F7/F8 to the debugger window. A key the user has bound to a
// control in the input settings drives that control instead.
//
//   Pause                   Pause / Resume
//   Page Down               Frame Advance (pauses first when running)
//   Page Up (held)          Fast Forward
//   Print Screen            Screenshot (the picture at 1:1)
//   Shift+Print Screen      Screenshot (As Shown)
//   Alt++ (or Alt+=)        Volume Up
//   Alt+-                   Volume Down
//   Alt+Shift+M             Mute
//
// The keypad's Page Up and Page Down (9 and 3 with Num Lock off) stay the
// keypad's. Pure: values of a QKeyEvent (Qt::Key, Qt::KeyboardModifiers).
#pragma once

enum class player_action {
    none,
    pause,
    frame_advance,
    fast_forward,
    screenshot,
    screenshot_as_shown,
    volume_up,
    volume_down,
    mute,
};

// The command a key press (or release) means, or none.
player_action player_action_for_key(int qt_key, unsigned qt_modifiers);
// The key as the menus show it: "Pause", "Page Down", "Alt++"...
const char* player_action_key_text(player_action action);

// "Input Settings": gamepad polling on or off, swapped fire buttons, the
// connected gamepads with the controller each drives (automatic or pinned),
// resetting every binding, and the way to the controllers window.
//
// The two check boxes are stored at once but applied by restarting the
// session when the window closes: the closed callback gets whether one of
// them changed. A gamepad's controller and the reset of the bindings apply at
// once. One window at a time; window thread only.
#pragma once

#include <functional>

class QEvent;
class QObject;
class QWidget;
class QDialog;
struct adamsession;

struct adam_prefs_hooks {
    std::function<void(bool changed)> closed;  // called when the window goes
};

// Brings the window to the front, creating it first when it is not open.
void adam_prefs_show(QWidget* parent, adamsession* s, const adam_prefs_hooks& hooks);
// Closes the window without calling back, so nothing is applied (the main
// window is going away).
void adam_prefs_abandon();
// The gamepad list again, when the window is open.
void adam_prefs_gamepads_changed();
// The window's keys before anyone else's: Escape closes it and Enter presses
// its default button, except F1 and Ctrl combinations, left to help.
bool adam_prefs_pretranslate(QObject* target, QEvent* event);
// The open window, or null.
QDialog* adam_prefs_window();

// Qt ends the process with abort() when its window system cannot be reached
// (no X server or Wayland compositor: DISPLAY unset, a server gone). While the
// application object is being made, this guard holds Qt's messages back;
// a fatal one becomes one line on standard error and exit status 1. Once the
// application object exists the guard is dropped and the held messages are
// passed on as they would have been.
#pragma once

class window_system_guard {
public:
    window_system_guard();
    ~window_system_guard();
    window_system_guard(const window_system_guard&) = delete;
    window_system_guard& operator=(const window_system_guard&) = delete;
};

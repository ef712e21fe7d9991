// The application's start-up and shutdown.
//
// Start-up: answer --help, --version or an unknown option and end (see
// command_line.h); end with one line and status 1 when there is no window
// system; create the session (an error box and exit code 1 when that
// fails), open a cartridge or disk named on the command line, start the
// session from the settings (a warning when that fails; the window opens
// anyway), set the display options, open the main window with the display
// inside it, and run the event loop. Shutdown: stop the display, then free
// the session (which stops its threads and flushes the settings).
// SIGINT and SIGTERM close the window as Exit does, so the settings are saved.
#pragma once

int vessaro_app_main(int argc, char** argv);

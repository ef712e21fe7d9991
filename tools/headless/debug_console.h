// The debugger's console for scripts and terminals: command lines run
// through the debugger's command prompt against a running session.
#pragma once

#include <cstdio>

#include "session/session.h"

// Starts the session with the debugger attached, so that the machine stops
// at its first instruction; 0, or 1 with the reason on the standard error
// stream.
int debug_console_start(adamsession* s, const adamsession_opts& opts);

// Reads command lines from `in` until its end or a "quit" command. A script
// (not `interactive`) echoes each line as "> line" before its answer, and
// after run or go waits up to 10 s for the machine to stop and shows where.
// An interactive terminal gets a line editor with history and Tab completion.
// Returns 0, or 1 when a command failed.
int debug_console_run(adamsession* s, FILE* in, bool interactive);

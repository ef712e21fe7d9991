// The debugger's command prompt: one command line in, its whole answer out
// as text, and the completions for the Tab key.
#pragma once

#include <cstddef>

struct adamdebug;

// Performs one command line and writes its answer into `buf`; returns the
// number of characters written (0 for an empty line or a silent command).
int adamdebug_command(adamdebug* d, const char* line, char* buf, size_t size);
// The same, telling whether the command failed: an error, a usage line, an
// unknown command or a refusal (for scripts, which keep going but report it).
int adamdebug_command_status(adamdebug* d, const char* line, char* buf, size_t size, int* failed);
// The candidates for the last word of `line`, each followed by "\n"; returns
// their number.
int adamdebug_completions(adamdebug* d, const char* line, char* buf, size_t size);

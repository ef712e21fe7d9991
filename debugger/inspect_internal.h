// Pieces of the inspection services shared inside debugger/.
#pragma once

#include <cstdint>

#include "debugger/inspect.h"

// Fills one listing line at `address` when the machine may be read (main
// lock held); 0 otherwise.
int debugger_listing_line(adamdebug* d, uint16_t address, adamdebug_line* line);

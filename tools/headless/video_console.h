// The headless console's video commands: any view of the video tab written
// as a PNG file, and the provenance report of one picture pixel.
//
//   vpng FILE [VIEW[/SOURCE]] [ZOOM]   e.g. "vpng s.png decoded/sprites 4"
//   vpixel X Y [VIEW[/SOURCE]]         the report of picture pixel X,Y (zoom 1)
#pragma once

#include <string>

struct adamdebug;

// Runs a vpng or vpixel line; false when the line is neither. The answer
// (or the error) goes to `out`; `failed` is set on an error.
bool video_console_command(adamdebug* d, const std::string& line, std::string& out, bool& failed);

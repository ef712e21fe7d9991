// Turning the video processor's colour indices into RGB565 pixels.
//
// Each frame-buffer row is rewritten once per frame; the writers report
// whether the row changed, which is how the machine tells an unchanged
// picture from a new one without keeping a copy of the previous frame.
#pragma once

#include <cstddef>
#include <cstdint>

// A 16-entry RGB565 palette split into low and high bytes, the form the
// conversion looks colours up in.
struct line_palette {
    alignas(16) uint8_t lo[16];
    alignas(16) uint8_t hi[16];
};

void line_palette_build(const uint16_t* palette565, line_palette* out);

// out[x] = palette[index[x] & 15] for 256 pixels; true when any pixel changed.
bool line_convert(const uint8_t* index, const line_palette* palette, uint16_t* out);

// out[0..count) = value; true when any pixel changed.
bool line_fill(uint16_t* out, size_t count, uint16_t value);

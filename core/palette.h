// Palettes for the TMS9928A's 16 colours: colour indices to RGB565.
//
// The colours are given as the chip's luminance and colour-difference levels
// (`tms_yuv`); `palette_build` turns them into RGB565 (red bits 15-11, green
// 10-5, blue 4-0) for one of four display choices. Colour 0 (transparent) is
// always 0x0000.
#pragma once

#include <cstdint>

// Palette choices; any other value gives PALETTE_NORMAL.
constexpr int PALETTE_NORMAL = 0;
constexpr int PALETTE_GREYSCALE = 1;
constexpr int PALETTE_SATURATED = 2;
constexpr int PALETTE_GREEN = 3;

// Colours 1-15 (row 0 = colour 1): Y, R-Y, B-Y, with 0.47 the zero of the
// colour differences.
extern const float tms_yuv[15][3];

// Fill out[0..15] with the RGB565 entries for `choice`.
void palette_build(int choice, uint16_t out[16]);

// RGB565 to 32-bit pixels for the display.
//
// Each 16-bit pixel (red in the top five bits, green in the middle six, blue
// in the low five) becomes the word 0xFFRRGGBB (bytes B, G, R, A in memory),
// every channel widened by repeating its top bits in the new low bits, so
// that full intensity stays 0xFF and zero stays 0x00. Pure arithmetic, no
// toolkit.
#pragma once

#include <cstddef>
#include <cstdint>

// One pixel.
constexpr uint32_t display_rgb565_to_argb(uint16_t v) {
    const uint32_t r5 = v >> 11, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
    const uint32_t r8 = (r5 << 3) | (r5 >> 2), g8 = (g6 << 2) | (g6 >> 4), b8 = (b5 << 3) | (b5 >> 2);
    return 0xFF000000u | (r8 << 16) | (g8 << 8) | b8;
}

// Converts `count` pixels, eight at a time with SSE2 where the build has it.
void display_convert(const uint16_t* src, uint32_t* dst, size_t count);
// The same without vector instructions (the fallback, and the reference the
// tests hold the vector path to).
void display_convert_plain(const uint16_t* src, uint32_t* dst, size_t count);

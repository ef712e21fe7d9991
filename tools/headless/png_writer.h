// Writing pictures as 8-bit RGB PNG files: a 256 x 212 RGB565 frame, or a
// 0xFFRRGGBB picture of the video views.
#pragma once

#include <cstdint>
#include <string>

// Returns an empty text on success, else what went wrong.
std::string write_png_rgb565(const char* path, const uint16_t* pixels, int width, int height);
std::string write_png_argb(const char* path, const uint32_t* pixels, int width, int height);

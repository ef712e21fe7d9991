// Writing a 256 x 212 RGB565 picture as an 8-bit RGB PNG file.
#pragma once

#include <cstdint>
#include <string>

// Returns an empty text on success, else what went wrong.
std::string write_png_rgb565(const char* path, const uint16_t* pixels, int width, int height);

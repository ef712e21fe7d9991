// PNG pictures of the machine's frame, for the thumbnails of save-state slots.
#pragma once

#include <cstdint>
#include <string>

// Encodes a 256 x 212 RGB565 picture scaled down by `shrink` (1 or 2; pixel
// pairs averaged) as an 8-bit RGB PNG into `out`; false when encoding fails.
bool thumbnail_png(const uint16_t* picture, int shrink, std::string* out);

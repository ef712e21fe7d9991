/*
 * Turns a 256 x 212 RGB565 frame into PNG bytes. Each pixel is widened to 8-bit channels; at
 * shrink 2, each 2 x 2 block is averaged into one pixel. libpng's simplified writer encodes the
 * packed RGB rows in memory, once to learn the size and once into out.
 */
#include "session/thumbnail_png.h"

#include <png.h>

#include <vector>

namespace {

constexpr int k_width = 256, k_height = 212;

// The 5- and 6-bit channels widened to 8 bits by repeating their top bits.
void rgb_of(uint16_t p, unsigned* r, unsigned* g, unsigned* b) {
    // 0x1F widens to 0xF8 | 0x07 = 0xFF, and 0x10 to 0x80 | 0x04 = 0x84, so full scale stays full.
    const unsigned r5 = p >> 11, g6 = (p >> 5) & 0x3F, b5 = p & 0x1F;
    *r = r5 << 3 | r5 >> 2;
    *g = g6 << 2 | g6 >> 4;
    *b = b5 << 3 | b5 >> 2;
}

}  // namespace

bool thumbnail_png(const uint16_t* picture, int shrink, std::string* out) {
    if (picture == nullptr || out == nullptr || (shrink != 1 && shrink != 2)) return false;
    // At shrink 2 this gives 128 x 106, since both sides divide evenly.
    const int w = k_width / shrink, h = k_height / shrink;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned sum[3] = {0, 0, 0};
            for (int dy = 0; dy < shrink; ++dy) {
                for (int dx = 0; dx < shrink; ++dx) {
                    unsigned r, g, b;
                    rgb_of(picture[(y * shrink + dy) * k_width + x * shrink + dx], &r, &g, &b);
                    sum[0] += r;
                    sum[1] += g;
                    sum[2] += b;
                }
            }
            uint8_t* px = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            // The average truncates; at shrink 1 it divides by 1 and copies the pixel unchanged.
            for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(sum[c] / static_cast<unsigned>(shrink * shrink));
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // A null buffer makes libpng only store the bytes it needs in size; a row stride of 0 means
    // packed rows.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) return false;
    out->resize(size);
    const bool ok = png_image_write_to_memory(&image, out->data(), &size, 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    // The second call sets size to the bytes actually written, which trims the string.
    if (ok) out->resize(size);
    return ok;
}

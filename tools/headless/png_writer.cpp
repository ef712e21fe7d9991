/*
 * Turns an in-memory picture into an 8-bit RGB PNG through libpng. Each public writer passes
 * write_png_rows a callback that converts one row of its own pixel format into packed RGB bytes.
 * write_png_rows asks for the rows top to bottom, encodes them, and moves the finished temporary
 * file onto the target name. Both return an empty string on success, or otherwise a message naming
 * the path.
 */
#include "tools/headless/png_writer.h"

#include <png.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Widens a 5- or 6-bit channel to 8 bits by repeating its top bits.
uint8_t widen5(unsigned v) { return static_cast<uint8_t>(v << 3 | v >> 2); }
// For example, widen6(0x20) = 0x80 | 0x02 = 0x82. The full values 31 and 63 both map to 255, and 0
// maps to 0.
uint8_t widen6(unsigned v) { return static_cast<uint8_t>(v << 2 | v >> 4); }


// Writes an 8-bit RGB PNG whose rows `fill_row` produces, through a
// temporary file renamed into place.
std::string write_png_rows(const char* path, int width, int height,
                           const std::function<void(int, uint8_t*)>& fill_row) {
    // Encoding goes to the path plus ".tmp", so a failure partway through never leaves a truncated
    // file under the real name.
    const std::string tmp = std::string(path) + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return "cannot write " + std::string(path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, so this branch also handles failures
    // inside the later png_ calls. It frees the structures, then closes and deletes the temporary
    // file.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        std::remove(tmp.c_str());
        return "PNG encoding failed for " + std::string(path);
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One reusable row of width × 3 bytes, filled by the callback before each png_write_row.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        fill_row(y, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The rename happens only after a clean close, so the target name is only ever replaced by a
    // complete file.
    if (std::fclose(f) != 0 || std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        return "cannot write " + std::string(path);
    }
    return {};
}

}  // namespace

std::string write_png_rgb565(const char* path, const uint16_t* pixels, int width, int height) {
    return write_png_rows(path, width, height, [&](int y, uint8_t* row) {
        for (int x = 0; x < width; ++x) {
            // RGB565 keeps red in bits 15-11, green in bits 10-5 and blue in bits 4-0; 0xFFFF
            // becomes 255, 255, 255.
            const uint16_t p = pixels[y * width + x];
            row[x * 3 + 0] = widen5(p >> 11);
            row[x * 3 + 1] = widen6((p >> 5) & 0x3F);
            row[x * 3 + 2] = widen5(p & 0x1F);
        }
    });
}

std::string write_png_argb(const char* path, const uint32_t* pixels, int width, int height) {
    return write_png_rows(path, width, height, [&](int y, uint8_t* row) {
        for (int x = 0; x < width; ++x) {
            // The alpha byte in bits 31-24 is dropped; 0xFF102030 gives 0x10, 0x20, 0x30.
            const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            row[x * 3 + 0] = static_cast<uint8_t>(p >> 16);
            row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(p);
        }
    });
}

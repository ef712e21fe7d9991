// Graphics I / II tile lines: the drawing tms_draw_tiles picks for this
// processor (vector code where it has AVX2) against the portable one, on
// random video RAM under random table addresses, masks and backdrops. The
// video processor's tests hold the drawn lines to a per-pixel reference.
#include "core/tms_tiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

namespace {

TEST(TmsTiles, DrawingMatchesThePortableOne) {
    std::mt19937 rng(7);
    std::array<uint8_t, 16384 + 3> vram{};  // the 3 bytes after: as in the chip record
    for (auto& b : vram) b = static_cast<uint8_t>(rng());
    for (int k = 0; k < 400; ++k) {
        const bool graphics2 = k & 1;
        const unsigned y = rng() % 192;
        const unsigned r2 = rng() & 0x0F, r3 = rng() & 0xFF, r4 = rng() & 0x07;
        tms_tile_line t;
        t.vram = vram.data();
        t.names = vram.data() + (r2 << 10) + (y >> 3) * 32;
        t.backdrop = static_cast<uint8_t>(1 + rng() % 15);
        if (graphics2) {
            t.name_offset = (y >> 6) << 8;
            t.pattern_base = ((r4 & 0x04) << 11) | (y & 7);
            t.pattern_mask = ((r4 & 3) << 8) | 0xFF;
            t.colour_base = ((r3 & 0x80) << 6) | (y & 7);
            t.colour_mask = ((r3 & 0x7F) << 3) | 7;
            t.colour_shift = 0;
        } else {
            t.name_offset = 0;
            t.pattern_base = (r4 << 11) | (y & 7);
            t.pattern_mask = 0xFF;
            t.colour_base = r3 << 6;
            t.colour_mask = 0xF8;
            t.colour_shift = 6;
        }
        std::array<uint8_t, 256> want{}, got{};
        tms_draw_tiles_portable(t, want.data());
        tms_draw_tiles(t, got.data());
        ASSERT_EQ(got, want) << (graphics2 ? "Graphics II" : "Graphics I") << ", case " << k;
    }
}

}  // namespace

// Drawing one line of Graphics I or Graphics II tiles for the TMS9928A: 32
// columns of 8 pixels, each the row of a pattern byte (bit 7 leftmost) in the
// two colours of a colour byte: set bits in the high nibble's colour, clear
// bits in the low nibble's, colour 0 showing the backdrop.
//
// Column c reads its bytes at, with o = names[c] + name_offset:
//   pattern  vram[pattern_base + (o & pattern_mask) * 8]
//   colour   vram[colour_base + (((o & colour_mask) * 8) >> colour_shift)]
// Graphics I uses name_offset 0, pattern_mask 0xFF, colour_mask 0xF8 and
// colour_shift 6 (one colour byte per eight names); Graphics II the third of
// the screen times 256, the masks from R3 and R4, and colour_shift 0.
// Every address must stay below 0x4000.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

struct tms_tile_line {
    const uint8_t* vram;  // 16 KiB, followed by at least 3 more readable bytes
    const uint8_t* names; // the row's 32 names
    unsigned name_offset;
    unsigned pattern_base, pattern_mask;
    unsigned colour_base, colour_mask, colour_shift;
    uint8_t backdrop;     // 1-15
};

// Draws the 256 colour indices of the line into out.
void tms_draw_tiles(const tms_tile_line& line, uint8_t* out);

// The portable implementation, which tms_draw_tiles uses where the processor
// offers nothing faster; tests hold the faster ones to it.
void tms_draw_tiles_portable(const tms_tile_line& line, uint8_t* out);

// tms_pattern_masks[p]: eight bytes in memory order, byte i = 0xFF when bit
// 7 - i of p is set, so that one pattern byte becomes eight pixels with a few
// word operations and one store.
constexpr std::array<uint64_t, 256> tms_make_pattern_masks()
{
    std::array<uint64_t, 256> t{};
    for (unsigned p = 0; p < 256; ++p) {
        uint64_t m = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (p & (0x80u >> i)) {
                const unsigned byte = std::endian::native == std::endian::little ? i : 7 - i;
                m |= uint64_t{0xFF} << (8 * byte);
            }
        }
        t[p] = m;
    }
    return t;
}
inline constexpr std::array<uint64_t, 256> tms_pattern_masks = tms_make_pattern_masks();

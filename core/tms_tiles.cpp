// Graphics I / II tile lines. The portable version works a column (eight
// pixels) at a time with word operations. On x86 processors with AVX2 the
// whole line is drawn in vector registers: the 32 pattern and colour bytes
// are fetched with gathers, and the pixels are expanded 32 at a time.
#include "core/tms_tiles.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VESSARO_X86 1
#endif

namespace {

constexpr uint64_t k_bytes = 0x0101010101010101ull;

inline uint8_t pattern_at(const tms_tile_line& t, unsigned o)
{
    return t.vram[t.pattern_base + (o & t.pattern_mask) * 8];
}

inline uint8_t colour_at(const tms_tile_line& t, unsigned o)
{
    return t.vram[t.colour_base + (((o & t.colour_mask) * 8) >> t.colour_shift)];
}

#ifdef VESSARO_X86
// Gathers read four bytes at each address, hence the three readable bytes
// the caller guarantees after the 16 KiB; only the first byte is kept.
__attribute__((target("avx2"))) void draw_tiles_avx2(const tms_tile_line& t, uint8_t* out)
{
    const int* vram = reinterpret_cast<const int*>(t.vram);
    const __m256i name_offset = _mm256_set1_epi32(static_cast<int>(t.name_offset));
    const __m256i pattern_base = _mm256_set1_epi32(static_cast<int>(t.pattern_base));
    const __m256i pattern_mask = _mm256_set1_epi32(static_cast<int>(t.pattern_mask));
    const __m256i colour_base = _mm256_set1_epi32(static_cast<int>(t.colour_base));
    const __m256i colour_mask = _mm256_set1_epi32(static_cast<int>(t.colour_mask));
    const __m128i colour_shift = _mm_cvtsi32_si128(static_cast<int>(t.colour_shift));
    const __m256i low_byte = _mm256_set1_epi32(0xFF);

    // Eight columns per gather; the bytes are then packed back into column
    // order (the packs interleave the 128-bit halves, the permutation undoes it).
    __m256i pattern_words[4], colour_words[4];
#pragma GCC unroll 4
    for (int g = 0; g < 4; ++g) {
        const __m128i names = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.names + 8 * g));
        const __m256i o = _mm256_add_epi32(_mm256_cvtepu8_epi32(names), name_offset);
        const __m256i pattern_at =
            _mm256_add_epi32(pattern_base, _mm256_slli_epi32(_mm256_and_si256(o, pattern_mask), 3));
        const __m256i colour_at = _mm256_add_epi32(
            colour_base, _mm256_srl_epi32(_mm256_slli_epi32(_mm256_and_si256(o, colour_mask), 3), colour_shift));
        pattern_words[g] = _mm256_and_si256(_mm256_i32gather_epi32(vram, pattern_at, 1), low_byte);
        colour_words[g] = _mm256_and_si256(_mm256_i32gather_epi32(vram, colour_at, 1), low_byte);
    }
    const __m256i column_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i patterns = _mm256_permutevar8x32_epi32(
        _mm256_packus_epi16(_mm256_packus_epi32(pattern_words[0], pattern_words[1]),
                            _mm256_packus_epi32(pattern_words[2], pattern_words[3])),
        column_order);
    const __m256i colours = _mm256_permutevar8x32_epi32(
        _mm256_packus_epi16(_mm256_packus_epi32(colour_words[0], colour_words[1]),
                            _mm256_packus_epi32(colour_words[2], colour_words[3])),
        column_order);

    // Colour nibble to colour index, 0 to the backdrop.
    const __m256i opaque = _mm256_setr_epi8(
        static_cast<char>(t.backdrop), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
        static_cast<char>(t.backdrop), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i fg = _mm256_shuffle_epi8(opaque, _mm256_and_si256(_mm256_srli_epi16(colours, 4), nibble));
    const __m256i bg = _mm256_shuffle_epi8(opaque, _mm256_and_si256(colours, nibble));
    const __m256i fg_xor_bg = _mm256_xor_si256(fg, bg);

    // 32 pixels (four columns) per store. The byte shuffle picks within each
    // 128-bit half, so each half of the column data is first copied to both.
    const __m256i bits = _mm256_set1_epi64x(static_cast<long long>(0x0102040810204080ull));
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                            2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        const int lanes = half ? 0xEE : 0x44;
        const __m256i p = _mm256_permute4x64_epi64(patterns, lanes);
        const __m256i b = _mm256_permute4x64_epi64(bg, lanes);
        const __m256i x = _mm256_permute4x64_epi64(fg_xor_bg, lanes);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            const __m256i pick = _mm256_add_epi8(spread, _mm256_set1_epi8(static_cast<char>(4 * k)));
            const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(p, pick), bits), bits);
            const __m256i px = _mm256_xor_si256(_mm256_shuffle_epi8(b, pick),
                                                _mm256_and_si256(_mm256_shuffle_epi8(x, pick), set));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 128 * half + 32 * k), px);
        }
    }
}

const bool s_have_avx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

void tms_draw_tiles_portable(const tms_tile_line& t, uint8_t* out)
{
    uint64_t colour[16];  // each colour index over eight bytes, 0 as the backdrop
    colour[0] = t.backdrop * k_bytes;
    for (unsigned k = 1; k < 16; ++k) colour[k] = k * k_bytes;

    for (unsigned c = 0; c < 32; ++c, out += 8) {
        const unsigned o = t.names[c] + t.name_offset;
        const uint8_t pair = colour_at(t, o);
        const uint64_t bg = colour[pair & 0x0F];
        const uint64_t px = bg ^ ((colour[pair >> 4] ^ bg) & tms_pattern_masks[pattern_at(t, o)]);
        std::memcpy(out, &px, 8);
    }
}

void tms_draw_tiles(const tms_tile_line& line, uint8_t* out)
{
#ifdef VESSARO_X86
    if (s_have_avx2) return draw_tiles_avx2(line, out);
#endif
    tms_draw_tiles_portable(line, out);
}

/*
 * Converts RGB565 pixels to 32-bit words, with an SSE2 path that handles eight pixels per 128-bit
 * register when the build targets SSE2 and a scalar path otherwise. Both paths send the leftover
 * pixels, fewer than eight, to display_convert_plain, so both give the same result as the
 * one-pixel display_rgb565_to_argb.
 */
#include "desktop/display_convert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void display_convert_plain(const uint16_t* src, uint32_t* dst, size_t count) {
    for (size_t i = 0; i < count; ++i) dst[i] = display_rgb565_to_argb(src[i]);
}

#if defined(__SSE2__)

void display_convert(const uint16_t* src, uint32_t* dst, size_t count) {
    // Each 16-bit lane is one pixel. The alpha constant puts 0xFF in the high byte of every lane,
    // so OR-ing it with r8 gives the A:R half of each output word.
    const __m128i mask6 = _mm_set1_epi16(0x3F), mask5 = _mm_set1_epi16(0x1F);
    const __m128i alpha = _mm_set1_epi16(static_cast<short>(0xFF00));
    size_t i = 0;
    // Eight pixels are loaded unaligned per pass. With a count of 5, this loop never runs, and the
    // tail call converts all five.
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i r5 = _mm_srli_epi16(v, 11);
        const __m128i g6 = _mm_and_si128(_mm_srli_epi16(v, 5), mask6);
        const __m128i b5 = _mm_and_si128(v, mask5);
        // Each channel is widened by replicating its top bits into the new low bits. For example,
        // r5 = 0x1F gives 0xF8 | 0x07 = 0xFF, and r5 = 0x10 gives 0x80 | 0x04 = 0x84.
        const __m128i r8 = _mm_or_si128(_mm_slli_epi16(r5, 3), _mm_srli_epi16(r5, 2));
        const __m128i g8 = _mm_or_si128(_mm_slli_epi16(g6, 2), _mm_srli_epi16(g6, 4));
        const __m128i b8 = _mm_or_si128(_mm_slli_epi16(b5, 3), _mm_srli_epi16(b5, 2));
        // Low half of each word G:B, high half A:R; interleaving the halves
        // gives the little-endian words B, G, R, A.
        const __m128i gb = _mm_or_si128(_mm_slli_epi16(g8, 8), b8);
        const __m128i ar = _mm_or_si128(alpha, r8);
        // unpacklo pairs the first four G:B words with their A:R words into four 32-bit pixels,
        // and unpackhi does the same for the last four. That is why the second store goes four
        // pixels further on.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi16(gb, ar));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), _mm_unpackhi_epi16(gb, ar));
    }
    // Here count - i is between 0 and 7.
    display_convert_plain(src + i, dst + i, count - i);
}

#else

void display_convert(const uint16_t* src, uint32_t* dst, size_t count) {
    // Eight at a time, which compilers turn into vector code of their own.
    size_t i = 0;
    // Same split as the vector path: blocks of eight, then the remainder through
    // display_convert_plain.
    for (; i + 8 <= count; i += 8)
        for (size_t k = 0; k < 8; ++k) dst[i + k] = display_rgb565_to_argb(src[i + k]);
    display_convert_plain(src + i, dst + i, count - i);
}

#endif

// Palette conversion of one line. On x86 processors with SSSE3 sixteen
// pixels are looked up at once (one byte shuffle for the low bytes of the
// palette entries, one for the high bytes), with AVX2 thirty-two; elsewhere
// a plain loop does it.
#include "core/line_convert.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Defined only when compiling for 32- or 64-bit x86; the vector converters and the CPU feature
// checks below exist only under it.
#define VESSARO_X86 1
#endif

namespace {

// Every line is 256 pixels, a multiple of both vector steps (16 and 32), so the vector loops need
// no tail.
constexpr int k_width = 256;

bool convert_plain(const uint8_t* index, const line_palette* palette, uint16_t* out) {
    uint16_t diff = 0;
    for (int x = 0; x < k_width; ++x) {
        // Only the low four bits pick a colour, matching the masking the vector paths apply before
        // their shuffles.
        const int c = index[x] & 0x0F;
        const uint16_t v = static_cast<uint16_t>(palette->lo[c] | palette->hi[c] << 8);
        // Each new pixel is XORed with the old one and the results are ORed together, so diff
        // stays zero only when every pixel already held the value written.
        diff |= static_cast<uint16_t>(v ^ out[x]);
        out[x] = v;
    }
    return diff != 0;
}

#ifdef VESSARO_X86
__attribute__((target("ssse3"))) bool convert_ssse3(const uint8_t* index, const line_palette* palette,
                                                    uint16_t* out) {
    // An aligned load, which the alignas(16) fields of line_palette make valid.
    const __m128i lo_tab = _mm_load_si128(reinterpret_cast<const __m128i*>(palette->lo));
    const __m128i hi_tab = _mm_load_si128(reinterpret_cast<const __m128i*>(palette->hi));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    __m128i diff = _mm_setzero_si128();
    for (int x = 0; x < k_width; x += 16) {
        // Masking to the low nibble also clears bit 7, which would otherwise make the byte shuffle
        // return zero instead of a palette byte.
        const __m128i idx = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(index + x)), nibble);
        const __m128i l = _mm_shuffle_epi8(lo_tab, idx);
        const __m128i h = _mm_shuffle_epi8(hi_tab, idx);
        // Interleaving low and high bytes gives little-endian RGB565 pixels: p0 holds pixels x to
        // x+7, p1 holds x+8 to x+15.
        const __m128i p0 = _mm_unpacklo_epi8(l, h);
        const __m128i p1 = _mm_unpackhi_epi8(l, h);
        __m128i* dst = reinterpret_cast<__m128i*>(out + x);
        diff = _mm_or_si128(diff, _mm_xor_si128(p0, _mm_loadu_si128(dst)));
        diff = _mm_or_si128(diff, _mm_xor_si128(p1, _mm_loadu_si128(dst + 1)));
        _mm_storeu_si128(dst, p0);
        _mm_storeu_si128(dst + 1, p1);
    }
    // The mask is 0xFFFF only when all sixteen diff bytes are zero, so any other mask means some
    // pixel changed.
    return _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) != 0xFFFF;
}

// The 256-bit shuffles and unpacks work within 128-bit halves, so the
// indices are first reordered (8-byte groups 0 2 1 3): the unpacked low and
// high halves then come out as pixels 0-15 and 16-31 in order.
__attribute__((target("avx2"))) bool convert_avx2(const uint8_t* index, const line_palette* palette,
                                                   uint16_t* out) {
    const __m256i lo_tab =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(palette->lo)));
    const __m256i hi_tab =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(palette->hi)));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i diff = _mm256_setzero_si256();
    for (int x = 0; x < k_width; x += 32) {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + x));
        // Control 0xD8 picks 64-bit lanes 0, 2, 1, 3: the low half holds pixels 0-7 and 16-23, the
        // high half 8-15 and 24-31, so the per-half unpacks give p0 as pixels 0-15 and p1 as
        // pixels 16-31.
        const __m256i idx = _mm256_permute4x64_epi64(_mm256_and_si256(raw, nibble), 0xD8);
        const __m256i l = _mm256_shuffle_epi8(lo_tab, idx);
        const __m256i h = _mm256_shuffle_epi8(hi_tab, idx);
        const __m256i p0 = _mm256_unpacklo_epi8(l, h);
        const __m256i p1 = _mm256_unpackhi_epi8(l, h);
        __m256i* dst = reinterpret_cast<__m256i*>(out + x);
        diff = _mm256_or_si256(diff, _mm256_xor_si256(p0, _mm256_loadu_si256(dst)));
        diff = _mm256_or_si256(diff, _mm256_xor_si256(p1, _mm256_loadu_si256(dst + 1)));
        _mm256_storeu_si256(dst, p0);
        _mm256_storeu_si256(dst + 1, p1);
    }
    // testz reports 1 only when diff is entirely zero.
    return !_mm256_testz_si256(diff, diff);
}

// Read once at static initialisation; line_convert prefers AVX2, then SSSE3, then the plain loop.
const bool s_have_avx2 = __builtin_cpu_supports("avx2");
const bool s_have_ssse3 = __builtin_cpu_supports("ssse3");
#endif

}  // namespace

void line_palette_build(const uint16_t* palette565, line_palette* out) {
    for (int k = 0; k < 16; ++k) {
        // The split is undone by the converters, which rebuild each pixel as lo | hi << 8.
        out->lo[k] = static_cast<uint8_t>(palette565[k]);
        out->hi[k] = static_cast<uint8_t>(palette565[k] >> 8);
    }
}

bool line_convert(const uint8_t* index, const line_palette* palette, uint16_t* out) {
#ifdef VESSARO_X86
    if (s_have_avx2) return convert_avx2(index, palette, out);
    if (s_have_ssse3) return convert_ssse3(index, palette, out);
#endif
    return convert_plain(index, palette, out);
}

bool line_fill(uint16_t* out, size_t count, uint16_t value) {
    uint16_t diff = 0;
#ifdef VESSARO_X86
    const __m128i v = _mm_set1_epi16(static_cast<short>(value));
    __m128i d = _mm_setzero_si128();
    // Handles whole groups of eight pixels; the scalar loop below writes the remaining count % 8,
    // or the whole run off x86. With count 0 nothing is written and false is returned.
    for (; count >= 8; count -= 8, out += 8) {
        __m128i* dst = reinterpret_cast<__m128i*>(out);
        d = _mm_or_si128(d, _mm_xor_si128(v, _mm_loadu_si128(dst)));
        _mm_storeu_si128(dst, v);
    }
    // Folds the vector difference into the scalar flag that the tail loop keeps ORing into.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) != 0xFFFF) diff = 1;
#endif
    for (size_t k = 0; k < count; ++k) {
        diff |= static_cast<uint16_t>(out[k] ^ value);
        out[k] = value;
    }
    return diff != 0;
}

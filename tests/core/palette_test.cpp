// Tests of the TMS9928A palettes.
#include "core/palette.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Rgb {
    unsigned r, g, b;
};

Rgb split(uint16_t v)
{
    return {static_cast<unsigned>(v >> 11), static_cast<unsigned>((v >> 5) & 63), static_cast<unsigned>(v & 31)};
}

}  // namespace

TEST(PaletteTable, MatchesThePart)
{
    EXPECT_FLOAT_EQ(tms_yuv[0][0], 0.00f);
    EXPECT_FLOAT_EQ(tms_yuv[0][1], 0.47f);
    EXPECT_FLOAT_EQ(tms_yuv[3][2], 1.00f);
    EXPECT_FLOAT_EQ(tms_yuv[6][1], 0.00f);
    EXPECT_FLOAT_EQ(tms_yuv[12][0], 0.53f);
    EXPECT_FLOAT_EQ(tms_yuv[12][1], 0.73f);
    EXPECT_FLOAT_EQ(tms_yuv[12][2], 0.67f);
    EXPECT_FLOAT_EQ(tms_yuv[14][0], 1.00f);
}

TEST(PaletteNormal, BlackWhiteAndTransparent)
{
    uint16_t p[16];
    palette_build(PALETTE_NORMAL, p);
    EXPECT_EQ(p[0], 0x0000);
    EXPECT_EQ(p[1], 0x0000);
    EXPECT_EQ(p[15], 0xFFFF);
}

TEST(PaletteNormal, HandComputedEntries)
{
    // R = R-Y - 0.47 + Y, B = B-Y - 0.47 + Y, G = (Y - 0.3 R - 0.11 B) / 0.59,
    // each channel int(v * max + 0.5), computed by hand:
    uint16_t p[16];
    palette_build(PALETTE_NORMAL, p);
    EXPECT_EQ(p[2], 0x2628);   // R .13 -> 4, G .7837 -> 49, B .26 -> 8
    EXPECT_EQ(p[4], 0x52BD);   // R .33 -> 10, G .3368 -> 21, B .93 -> 29
    EXPECT_EQ(p[5], 0x7BBF);   // R .49 -> 15, G .4646 -> 29, B .99 -> 31
    EXPECT_EQ(p[6], 0xD289);   // R .83 -> 26, G .3186 -> 20, B .30 -> 9
    EXPECT_EQ(p[7], 0x475E);   // R .26 -> 8, G .9261 -> 58, B .96 -> 30
    EXPECT_EQ(p[9], 0xFBCF);   // R 1.13 clamps to 31, G .4734 -> 30, B .47 -> 15
    EXPECT_EQ(p[10], 0xD5EA);  // R .83 -> 26, G .7537 -> 47, B .33 -> 10
    EXPECT_EQ(p[11], 0xE670);  // B exactly .50 -> 16 (the + 0.5 rounding)
    EXPECT_EQ(p[12], 0x2567);  // R .13 -> 4, G .6876 -> 43, B .23 -> 7
    EXPECT_EQ(p[14], 0xCE59);  // grey .80: 25, 50, 25
}

TEST(PaletteNormal, UnknownChoiceIsNormal)
{
    uint16_t normal[16], other[16];
    palette_build(PALETTE_NORMAL, normal);
    for (int choice : {-1, 4, 99}) {
        palette_build(choice, other);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(other[i], normal[i]) << "choice " << choice << " colour " << i;
    }
}

TEST(PaletteGreyscale, GreyFromLuminance)
{
    uint16_t p[16];
    palette_build(PALETTE_GREYSCALE, p);
    EXPECT_EQ(p[0], 0x0000);
    EXPECT_EQ(p[1], 0x0000);
    EXPECT_EQ(p[15], 0xFFFF);
    EXPECT_EQ(p[2], 0x8430);   // Y .53: 16, 33, 16
    EXPECT_EQ(p[11], 0xCE59);  // Y .80: 25, 50, 25, same as colour 14
    EXPECT_EQ(p[11], p[14]);
    for (int i = 1; i < 16; ++i) {
        const Rgb c = split(p[i]);
        const float y = tms_yuv[i - 1][0];
        EXPECT_EQ(c.r, c.b) << "colour " << i;
        EXPECT_EQ(c.r, static_cast<unsigned>(y * 31.0f + 0.5f)) << "colour " << i;
        EXPECT_EQ(c.g, static_cast<unsigned>(y * 63.0f + 0.5f)) << "colour " << i;
    }
}

TEST(PaletteGreen, OnlyGreenShades)
{
    uint16_t p[16];
    palette_build(PALETTE_GREEN, p);
    EXPECT_EQ(p[0], 0x0000);
    EXPECT_EQ(p[1], 0x0000);
    EXPECT_EQ(p[15], 0x07E0);
    EXPECT_EQ(p[2], 0x0420);  // Y .53 -> 33
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i] & 0xF81F, 0) << "colour " << i;
    for (int i = 2; i < 16; ++i) EXPECT_NE(p[i], 0) << "colour " << i;
}

TEST(PaletteSaturated, ColourDifferencesScaled)
{
    uint16_t p[16], n[16];
    palette_build(PALETTE_SATURATED, p);
    palette_build(PALETTE_NORMAL, n);
    EXPECT_EQ(p[0], 0x0000);
    EXPECT_EQ(p[1], 0x0000);
    EXPECT_EQ(p[15], 0xFFFF);
    EXPECT_EQ(p[14], n[14]);  // grey has no colour difference to scale
    // Colour 2: R = -0.40 * 1.3 + 0.53 = 0.01 -> 0; B = -0.27 * 1.3 + 0.53 = 0.179 -> 6;
    // G = (0.53 - 0.003 - 0.01969) / 0.59 = 0.8599 -> 54.
    EXPECT_EQ(p[2], 0x06C6);
    // Colour 9: R = 0.46 * 1.3 + 0.67 = 1.268 clamps to 31 (G uses the unclamped R);
    // B = -0.20 * 1.3 + 0.67 = 0.41 -> 13; G = (0.67 - 0.3804 - 0.0451) / 0.59 = 0.4144 -> 26.
    EXPECT_EQ(split(p[9]).r, 31u);
    EXPECT_EQ(p[9], 0xFB4D);
}

// Palettes for the TMS9928A's 16 colours.
#include "core/palette.h"

const float tms_yuv[15][3] = {
    {0.00f, 0.47f, 0.47f},  //  1 black
    {0.53f, 0.07f, 0.20f},  //  2 medium green
    {0.67f, 0.17f, 0.27f},  //  3 light green
    {0.40f, 0.40f, 1.00f},  //  4 dark blue
    {0.53f, 0.43f, 0.93f},  //  5 light blue
    {0.47f, 0.83f, 0.30f},  //  6 dark red
    {0.73f, 0.00f, 0.70f},  //  7 cyan
    {0.53f, 0.93f, 0.27f},  //  8 medium red
    {0.67f, 0.93f, 0.27f},  //  9 light red
    {0.73f, 0.57f, 0.07f},  // 10 dark yellow
    {0.80f, 0.57f, 0.17f},  // 11 light yellow
    {0.47f, 0.13f, 0.23f},  // 12 dark green
    {0.53f, 0.73f, 0.67f},  // 13 magenta
    {0.80f, 0.47f, 0.47f},  // 14 grey
    {1.00f, 0.47f, 0.47f},  // 15 white
};

namespace {

// One channel in 0 ... 1 to `max` levels: below 0 -> 0, above 1 -> max,
// else the integer part of value * max + 0.5.
unsigned channel(float value, unsigned max)
{
    if (value < 0.0f) return 0;
    if (value > 1.0f) return max;
    return static_cast<unsigned>(value * static_cast<float>(max) + 0.5f);
}

uint16_t rgb565(float r, float g, float b)
{
    return static_cast<uint16_t>(channel(r, 31) << 11 | channel(g, 63) << 5 | channel(b, 31));
}

}  // namespace

void palette_build(int choice, uint16_t out[16])
{
    out[0] = 0x0000;
    for (int i = 0; i < 15; ++i) {
        const float y = tms_yuv[i][0];
        const float ry = tms_yuv[i][1];
        const float by = tms_yuv[i][2];
        float r, g, b;
        switch (choice) {
        case PALETTE_GREYSCALE:
            r = g = b = y;
            break;
        case PALETTE_GREEN:
            r = b = 0.0f;
            g = y;
            break;
        case PALETTE_SATURATED:
            r = (ry - 0.47f) * 1.3f + y;
            b = (by - 0.47f) * 1.3f + y;
            g = (y - 0.3f * r - 0.11f * b) / 0.59f;
            break;
        default:
            r = ry - 0.47f + y;
            b = by - 0.47f + y;
            g = (y - 0.3f * r - 0.11f * b) / 0.59f;
            break;
        }
        out[i + 1] = rgb565(r, g, b);
    }
}

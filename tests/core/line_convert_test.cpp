// The palette conversion of a line: every pixel through the palette (only the
// low nibble of an index counts), and the report of whether the row changed,
// whichever of its 256 pixels differs.
#include "core/line_convert.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

namespace {

TEST(LineConvert, PixelsAndChangeReport) {
    std::mt19937 rng(3);
    uint16_t palette565[16];
    for (auto& p : palette565) p = static_cast<uint16_t>(rng());
    line_palette palette;
    line_palette_build(palette565, &palette);

    std::array<uint8_t, 256> index{};
    for (auto& i : index) i = static_cast<uint8_t>(rng());
    std::array<uint16_t, 256> row{};
    EXPECT_TRUE(line_convert(index.data(), &palette, row.data()));
    for (int x = 0; x < 256; ++x) ASSERT_EQ(row[x], palette565[index[x] & 15]) << "x " << x;
    EXPECT_FALSE(line_convert(index.data(), &palette, row.data())) << "the same line again";

    for (const int x : {0, 1, 15, 16, 31, 32, 127, 200, 254, 255}) {
        index[x] ^= 0x10;  // high nibble only: the same colour
        EXPECT_FALSE(line_convert(index.data(), &palette, row.data())) << "x " << x;
        index[x] ^= 0x01;
        EXPECT_TRUE(line_convert(index.data(), &palette, row.data())) << "x " << x;
        EXPECT_EQ(row[x], palette565[index[x] & 15]);
    }
}

TEST(LineConvert, FillReportsChanges) {
    std::array<uint16_t, 37> row{};  // not a multiple of any vector width
    EXPECT_TRUE(line_fill(row.data(), row.size(), 0x1234));
    for (const uint16_t p : row) EXPECT_EQ(p, 0x1234);
    EXPECT_FALSE(line_fill(row.data(), row.size(), 0x1234));
    row[36] = 0;
    EXPECT_TRUE(line_fill(row.data(), row.size(), 0x1234));
}

}  // namespace

/*
 * Checks the packing of a colour into one int and the way back. Red takes the top byte, then
 * green, blue and alpha, each channel scaled from 0..1 to 0..255.
 */
#include "util/math_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using engine::Color;

TEST(MathUtilsTest, ColoursPackIntoOneInt) {
    struct Case {
        Color color;
        unsigned packed;
    };
    const Case cases[] = {
        {{1, 1, 1, 1}, 0xFFFFFFFFu},  // opaque white is -1
        {{0, 0, 0, 0}, 0x00000000u},
        {{1, 0, 0, 1}, 0xFF0000FFu},
        {{0, 0.5f, 0, 0}, 0x00800000u},           // 127.5 rounds up
        {{0, 0, 0.2f, 0.498f}, 0x0000337Fu},      // 51 and 126.99
        {{2, -1, 0, 0}, 0xFF000000u},             // clamped into 0..1
        {{std::nanf(""), 0, 0, 1}, 0x000000FFu},  // NaN counts as 0
    };
    for (const Case& c : cases) {
        // Compared as unsigned so that the cases can be written as plain hex, though colours with
        // a high red are negative ints.
        EXPECT_EQ(static_cast<unsigned>(MathUtils::ColorToInt(c.color)), c.packed)
            << std::hex << c.packed;
    }
    EXPECT_EQ(MathUtils::ColorToInt({1, 1, 1, 1}), -1);
}

TEST(MathUtilsTest, IntsUnpackIntoColours) {
    const Color white = MathUtils::IntToColor(-1);
    // 255 * 0.003921569 is slightly above 1, hence the tolerance.
    for (float channel : {white.r, white.g, white.b, white.a}) {
        EXPECT_NEAR(channel, 1.0f, 1e-6f);
    }
    // The bytes are 0x80, 0xFF, 0x00 and 0x33, that is 128, 255, 0 and 51. The int is negative, so
    // a signed shift would give red as -128.
    const Color mixed = MathUtils::IntToColor(static_cast<int>(0x80FF0033u));
    EXPECT_FLOAT_EQ(mixed.r, 128 * 0.003921569f);  // the top bits, unsigned
    EXPECT_FLOAT_EQ(mixed.g, 255 * 0.003921569f);
    EXPECT_FLOAT_EQ(mixed.b, 0.0f);
    EXPECT_FLOAT_EQ(mixed.a, 51 * 0.003921569f);
    // Every packed value comes back from its colour.
    for (const int packed : {0, 1, -1, 0x12345678, std::numeric_limits<int>::min()}) {
        EXPECT_EQ(MathUtils::ColorToInt(MathUtils::IntToColor(packed)), packed);
    }
}

}  // namespace

/*
 * Packs a colour's four float channels into the bits of one int and unpacks them again. Whole byte
 * values survive the round trip; finer fractions are lost.
 */
#include "util/math_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr float BYTE_TO_UNIT = 0.003921569f;

std::uint32_t ChannelByte(float channel) {
    // std::clamp would pass NaN through, so it is replaced before the rounding to an integer.
    const float unit = std::isnan(channel) ? 0.0f : std::clamp(channel, 0.0f, 1.0f);
    return static_cast<std::uint32_t>(std::lround(unit * 255.0f));
}

float ByteChannel(std::uint32_t bits, int shift) {
    return static_cast<float>((bits >> shift) & 0xFFu) * BYTE_TO_UNIT;
}

}  // namespace

int MathUtils::ColorToInt(const engine::Color& c) {
    const std::uint32_t packed =
        ChannelByte(c.r) << 24 | ChannelByte(c.g) << 16 | ChannelByte(c.b) << 8 | ChannelByte(c.a);
    return static_cast<int>(packed);  // two's complement: the top bit makes it negative
}

engine::Color MathUtils::IntToColor(int val) {
    const auto bits = static_cast<std::uint32_t>(val);
    return {ByteChannel(bits, 24), ByteChannel(bits, 16), ByteChannel(bits, 8),
            ByteChannel(bits, 0)};
}

/*
 * Checks the conversions between Euler angles in degrees and quaternions, and the functions that
 * build rotations from directions or an axis. Results are compared as rotations where several sets
 * of angles or both signs of a quaternion mean the same turn.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>

#include "engine/math.h"

namespace {

using engine::Quaternion;
using engine::Vector3;

// Same rotation (q and -q turn alike).
bool SameRotation(const Quaternion& a, const Quaternion& b) {
    // The dot product of unit quaternions is near 1 or -1 for equal rotations.
    return std::abs(glm::dot(a, b)) > 1.0f - 1e-5f;
}

TEST(MathTest, EulerAnglesRoundTripIncludingLookingStraightUpOrDown) {
    const Vector3 cases[] = {
        {0, 0, 0},    {30, 45, 60},  {-30, 200, 10}, {89, 10, 20},  {90, 30, 0},
        {-90, 0, 45}, {270, 90, 90}, {180, 0, 0},    {0, 359, 359}, {45, 45, 45},
    };
    for (const Vector3& degrees : cases) {
        const Quaternion rotation = engine::EulerToQuaternion(degrees);
        const Vector3 back = engine::QuaternionToEuler(rotation);
        EXPECT_TRUE(SameRotation(engine::EulerToQuaternion(back), rotation))
            << degrees.x << "," << degrees.y << "," << degrees.z;
        for (int i = 0; i < 3; ++i) {
            // Angles come back in [0, 360), so -30 returns as an equivalent non-negative angle.
            EXPECT_GE(back[i], 0.0f);
            EXPECT_LT(back[i], 360.0f);
        }
    }
    // Away from straight up or down, these angles themselves must return.
    const Vector3 plain = engine::QuaternionToEuler(engine::EulerToQuaternion({30, 45, 60}));
    EXPECT_NEAR(plain.x, 30, 1e-3);
    EXPECT_NEAR(plain.y, 45, 1e-3);
    EXPECT_NEAR(plain.z, 60, 1e-3);
}

TEST(MathTest, LookAndFromToRotationsHandleDegenerateDirections) {
    const Vector3 forward{0, 0, 1};
    EXPECT_TRUE(SameRotation(engine::LookRotation({0, 0, 0}), Quaternion(1, 0, 0, 0)));
    // `up` parallel to `forward` still gives a rotation that looks along it.
    EXPECT_LT(glm::distance(engine::LookRotation({0, 1, 0}, {0, 1, 0}) * forward, Vector3(0, 1, 0)),
              1e-5f);
    EXPECT_TRUE(SameRotation(engine::FromToRotation({0, 0, 0}, forward), Quaternion(1, 0, 0, 0)));
    // Opposite directions have no unique turning axis, yet the result must still map one onto the
    // other.
    EXPECT_LT(glm::distance(engine::FromToRotation(forward, -forward) * forward, -forward), 1e-5f);
    EXPECT_TRUE(SameRotation(engine::AngleAxis(90, {0, 0, 0}), Quaternion(1, 0, 0, 0)));
}

}  // namespace

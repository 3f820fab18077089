#pragma once
// Near-equality checks of math values for the engine tests. They compare each component within
// EPS, a constant the including test defines.

#include <gtest/gtest.h>

#include "engine/math.h"

#define EXPECT_VEC2_NEAR(actual, expected)               \
    do {                                                 \
        const engine::Vector2 a_ = (actual);             \
        const engine::Vector2 e_ = (expected);           \
        EXPECT_NEAR(a_.x, e_.x, EPS) << "x of " #actual; \
        EXPECT_NEAR(a_.y, e_.y, EPS) << "y of " #actual; \
    } while (false)

#define EXPECT_VEC3_NEAR(actual, expected)               \
    do {                                                 \
        const engine::Vector3 a_ = (actual);             \
        const engine::Vector3 e_ = (expected);           \
        EXPECT_NEAR(a_.x, e_.x, EPS) << "x of " #actual; \
        EXPECT_NEAR(a_.y, e_.y, EPS) << "y of " #actual; \
        EXPECT_NEAR(a_.z, e_.z, EPS) << "z of " #actual; \
    } while (false)

#define EXPECT_RECT_NEAR(actual, expected)                         \
    do {                                                           \
        const engine::Rect a_ = (actual);                          \
        const engine::Rect e_ = (expected);                        \
        EXPECT_NEAR(a_.x, e_.x, EPS) << "x of " #actual;           \
        EXPECT_NEAR(a_.y, e_.y, EPS) << "y of " #actual;           \
        EXPECT_NEAR(a_.width, e_.width, EPS) << "w of " #actual;   \
        EXPECT_NEAR(a_.height, e_.height, EPS) << "h of " #actual; \
    } while (false)

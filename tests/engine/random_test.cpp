/*
 * Checks the ranges, the repeatability and the thread use of the static Random calls. They share
 * one generator, so a draw depends on the last InitState and on the draws since. Tests that
 * compare or count results therefore seed it first and see the same values in each run. The range
 * tests run a table of bounds and check every draw against the ends, including reversed and
 * extreme bounds.
 */
#include "engine/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "engine/errors.h"

namespace {

using engine::Random;

TEST(RandomTest, SeedingRepeatsEveryKindOfDraw) {
    const auto draws = [] {
        Random::InitState(1234);
        std::vector<double> values;
        // Mixing the three kinds of draw shows that all of them follow from the seed. A double
        // holds any int or float exactly, so the comparison loses nothing.
        for (int i = 0; i < 50; ++i) {
            values.push_back(Random::Range(-5, 5));
            values.push_back(Random::Range(-1.5f, 2.5f));
            values.push_back(Random::value());
        }
        return values;
    };
    // Each call seeds again, so the second must repeat all 150 values of the first.
    EXPECT_EQ(draws(), draws());
}

TEST(RandomTest, IntegerRangesExcludeMaxAndReachEveryOtherValue) {
    struct Case {
        int min;
        int max;
        int low;   // smallest possible result
        int high;  // largest possible result
    };
    constexpr int MIN = std::numeric_limits<int>::min();
    constexpr int MAX = std::numeric_limits<int>::max();
    const Case cases[] = {
        {0, 4, 0, 3},      // max is exclusive
        {-3, -1, -3, -2},  // negative bounds
        {7, 7, 7, 7},      // equal bounds give min
        {5, 2, 3, 5},      // reversed: (max, min]
        {MIN, MIN + 1, MIN, MIN},
        {MAX, MAX - 1, MAX, MAX},
        {MIN, MAX, MIN, MAX - 1},  // the widest span does not overflow
    };
    Random::InitState(99);
    for (const Case& c : cases) {
        std::set<int> seen;
        for (int i = 0; i < 400; ++i) {
            const int value = Random::Range(c.min, c.max);
            ASSERT_GE(value, c.low) << c.min << ", " << c.max;
            ASSERT_LE(value, c.high) << c.min << ", " << c.max;
            seen.insert(value);
        }
        // Only narrow ranges can be expected to show every value in 400 draws; {5, 2} must give 3,
        // 4 and 5. The difference is taken as long long because it overflows int for the widest
        // case.
        if (static_cast<long long>(c.high) - c.low < 8) {
            EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.high - c.low + 1))
                << c.min << ", " << c.max;
        }
    }
}

TEST(RandomTest, FloatRangesStayWithinBothEnds) {
    struct Case {
        float min;
        float max;
    };
    constexpr float BIG = std::numeric_limits<float>::max();
    // For {-BIG, BIG} the width max - min overflows float to infinity, so a plain min + t * (max -
    // min) would fail the isfinite check.
    const Case cases[] = {{0.0f, 1.0f}, {-2.0f, -1.0f}, {3.0f, 3.0f}, {4.0f, -4.0f}, {-BIG, BIG}};
    Random::InitState(5);
    for (const Case& c : cases) {
        // Bounds may come reversed: {4, -4} must stay between -4 and 4.
        const float low = std::fmin(c.min, c.max);
        const float high = std::fmax(c.min, c.max);
        for (int i = 0; i < 400; ++i) {
            const float value = Random::Range(c.min, c.max);
            ASSERT_TRUE(std::isfinite(value));
            ASSERT_GE(value, low) << c.min << ", " << c.max;
            ASSERT_LE(value, high) << c.min << ", " << c.max;
        }
    }
    for (int i = 0; i < 400; ++i) {
        const float value = Random::value();
        ASSERT_GE(value, 0.0f);
        // Unlike the integer range, 1 itself is an allowed result.
        ASSERT_LE(value, 1.0f);
    }
}

TEST(RandomTest, NonFiniteFloatBoundsAreRefused) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    constexpr float NAN_VALUE = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(Random::Range(0.0f, INF), engine::ArgumentError);
    EXPECT_THROW(Random::Range(-INF, 0.0f), engine::ArgumentError);
    EXPECT_THROW(Random::Range(NAN_VALUE, 1.0f), engine::ArgumentError);
}

// Draws from several threads share the one generator without a data race (TSan in CI).
TEST(ThreadedRandomTest, ThreadsDrawConcurrently) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads are starting.
        threads.emplace_back([t] {
            for (int i = 0; i < 1000; ++i) {
                // The first thread reseeds ten times while the others draw, so seeding overlaps
                // with drawing too. The sequence cannot be predicted then, and only the range is
                // checked.
                if (t == 0 && i % 100 == 0) {
                    Random::InitState(i);
                }
                const int value = Random::Range(0, 10);
                ASSERT_GE(value, 0);
                ASSERT_LT(value, 10);
            }
        });
    }
    for (std::thread& thread : threads) {
        // Destroying a thread that has not been joined would end the process.
        thread.join();
    }
}

}  // namespace

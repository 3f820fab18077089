/*
 * Checks TimerDueIndex against a plain linear search over the same keys. NextDue looks from `from`
 * up to `limit` for the first position whose key is not later than the time, and gives `limit`
 * when there is none. The key array and the index get the same changes side by side, so differing
 * answers expose a wrong index.
 */
#include "core/game_timer_due_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// The answer a walk over every position gives.
std::size_t WalkToNextDue(const std::vector<double>& keys, std::size_t from, std::size_t limit,
                          double time) {
    for (std::size_t p = from; p < limit && p < keys.size(); ++p) {
        // Not written as `<=` because of NaN: a comparison with NaN is false, so with a NaN time
        // the first position looked at counts as due.
        if (!(keys[p] > time)) {
            return p;
        }
    }
    return limit;
}

// Random keys, changes and questions, across several capacities, against the walk.
TEST(TimerDueIndexTest, FindsWhatAWalkOverEveryPositionFinds) {
    std::mt19937 random(7);
    const double choices[] = {-INF, INF, 0.0, 1.0, 2.5, 3.0, 10.0};
    const double times[] = {-INF, -1.0, 0.0, 1.0, 2.9, 3.0, 100.0, INF, std::nan("")};
    for (std::size_t size : {1u, 2u, 63u, 64u, 65u, 300u, 1025u}) {
        SCOPED_TRACE(size);
        std::vector<double> keys;
        TimerDueIndex index;
        auto pick = [&] { return choices[random() % std::size(choices)]; };
        for (std::size_t i = 0; i < size; ++i) {
            keys.push_back(pick());
            index.Append(keys.back());
        }
        for (int round = 0; round < 2000; ++round) {
            const std::size_t position = random() % size;
            keys[position] = pick();
            index.Set(position, keys[position]);
            const std::size_t from = random() % (size + 1);
            // Reaches up to size + 1: with size 64 and from 64 it is 64 or 65. With nothing due
            // the answer must be `limit`, even past the last key.
            const std::size_t limit = from + random() % (size + 2 - from);
            const double time = times[random() % std::size(times)];
            ASSERT_EQ(index.NextDue(from, limit, time), WalkToNextDue(keys, from, limit, time))
                << "from " << from << " limit " << limit << " time " << time;
        }
        TimerDueIndex assigned;
        assigned.Assign(keys);
        for (double time : times) {
            for (std::size_t from = 0; from <= size; from += 1 + size / 17) {
                ASSERT_EQ(assigned.NextDue(from, size, time),
                          WalkToNextDue(keys, from, size, time));
            }
        }
    }
}

TEST(TimerDueIndexTest, AnEmptyOrClearedIndexHasNothingDue) {
    TimerDueIndex index;
    EXPECT_EQ(index.NextDue(0, 0, INF), 0u);
    index.Append(-INF);
    index.Append(1.0);
    EXPECT_EQ(index.NextDue(0, 2, 0.0), 0u);
    // Position 0 is due at 0.0, but the key 1.0 at position 1 is not, so a search from 1 gives the
    // limit, 2.
    EXPECT_EQ(index.NextDue(1, 2, 0.0), 2u);
    EXPECT_EQ(index.NextDue(1, 2, 1.0), 1u);
    index.Clear();
    EXPECT_EQ(index.Size(), 0u);
    index.Append(5.0);
    EXPECT_EQ(index.NextDue(0, 1, 4.0), 1u);
    EXPECT_EQ(index.NextDue(0, 1, 5.0), 0u);
}

}  // namespace

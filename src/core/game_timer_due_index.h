#pragma once
// TimerDueIndex: the due times of the game timer's nodes, by position in registration order, in
// a tree that holds the smallest time of every range of positions. A step asks it for the next
// position that may be due and so skips every range of waiting timers at once: a step over a
// million waiting timers looks at a handful of ranges instead of a million nodes.
//
// Keys are clock times, never NaN: -inf for a node that runs every step, +inf for one that never
// runs again. A position whose key is not above the clock time may be due; the caller decides.

#include <cstddef>
#include <vector>

class TimerDueIndex {
public:
    std::size_t Size() const { return m_size; }
    void Clear();
    // Positions 0 to keys.size() - 1 with these keys.
    void Assign(const std::vector<double>& keys);
    // Adds a position at the end.
    void Append(double key);
    void Set(std::size_t position, double key) {
        if (m_tree[m_capacity + position] != key) {
            Update(position, key);
        }
    }
    // The first position in [from, limit) whose key is not above `time` (every one when `time`
    // is NaN), or `limit` when there is none. A due node right at `from` is found at once.
    // Positions from Size() on are never due.
    std::size_t NextDue(std::size_t from, std::size_t limit, double time) const {
        const std::size_t end = limit < m_size ? limit : m_size;
        if (from >= end) {
            return limit;
        }
        if (!(m_tree[m_capacity + from] > time)) {
            return from;
        }
        const std::size_t found = Search(from, time);
        return found < end ? found : limit;
    }

private:
    void Update(std::size_t position, double key);
    // The first leaf at or after `from` (< capacity) whose key is not above `time`, padding
    // included, or the capacity.
    std::size_t Search(std::size_t from, double time) const;
    void Grow();
    void Build(std::size_t capacity, const double* keys, std::size_t size);

    // m_tree[1] is the root, m_tree[i] the smaller of m_tree[2i] and m_tree[2i + 1]; the leaves
    // m_tree[m_capacity + p] hold the key of position p (+inf past the last position).
    std::vector<double> m_tree;
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
};

#include "core/game_timer_due_index.h"

#include <algorithm>
#include <limits>

namespace {
constexpr double NEVER = std::numeric_limits<double>::infinity();
constexpr std::size_t FIRST_CAPACITY = 64;
}  // namespace

void TimerDueIndex::Clear() {
    m_tree.clear();
    m_capacity = 0;
    m_size = 0;
}

void TimerDueIndex::Assign(const std::vector<double>& keys) {
    std::size_t capacity = FIRST_CAPACITY;
    while (capacity < keys.size()) {
        capacity *= 2;
    }
    Build(capacity, keys.data(), keys.size());
}

void TimerDueIndex::Append(double key) {
    if (m_size == m_capacity) {
        Grow();
    }
    Set(m_size++, key);
}

void TimerDueIndex::Update(std::size_t position, double key) {
    std::size_t i = m_capacity + position;
    m_tree[i] = key;
    for (i /= 2; i >= 1; i /= 2) {
        const double smallest = std::min(m_tree[2 * i], m_tree[2 * i + 1]);
        if (m_tree[i] == smallest) {
            break;  // the ranges above are unchanged
        }
        m_tree[i] = smallest;
    }
}

std::size_t TimerDueIndex::Search(std::size_t from, double time) const {
    // Climb from the leaf of `from` to the first range at or right of it that holds a candidate,
    std::size_t i = m_capacity + from;
    while (m_tree[i] > time) {
        while (i % 2 == 1) {
            i /= 2;  // a right child: its parent's right neighbour comes next
        }
        if (i == 0) {
            return m_capacity;  // climbed past the root: nothing right of `from`
        }
        ++i;
    }
    // then descend to its leftmost candidate.
    while (i < m_capacity) {
        i *= 2;
        if (m_tree[i] > time) {
            ++i;
        }
    }
    return i - m_capacity;
}

void TimerDueIndex::Grow() {
    // The leaves are read before the old tree is given up.
    Build(std::max(FIRST_CAPACITY, 2 * m_capacity), m_tree.data() + m_capacity, m_size);
}

void TimerDueIndex::Build(std::size_t capacity, const double* keys, std::size_t size) {
    std::vector<double> tree(2 * capacity, NEVER);
    std::copy_n(keys, size, tree.begin() + static_cast<std::ptrdiff_t>(capacity));
    for (std::size_t i = capacity - 1; i >= 1; --i) {
        tree[i] = std::min(tree[2 * i], tree[2 * i + 1]);
    }
    m_tree.swap(tree);
    m_capacity = capacity;
    m_size = size;
}

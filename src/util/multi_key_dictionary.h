#pragma once
// MultiKeyDictionary<K1, K2, V>: a dictionary from K1 to a dictionary from K2 to V. Indexing by
// key1 gives the inner dictionary, created empty on first access. C++ only (not exported).
// Not locked: one thread at a time.

#include <unordered_map>

template <class K1, class K2, class V>
class MultiKeyDictionary : public std::unordered_map<K1, std::unordered_map<K2, V>> {
public:
    using Inner = std::unordered_map<K2, V>;

    // Whether the inner dictionary for `key1` exists and holds `key2`; creates nothing.
    bool ContainsKey(const K1& key1, const K2& key2) const {
        const auto inner = this->find(key1);
        return inner != this->end() && inner->second.contains(key2);
    }
};

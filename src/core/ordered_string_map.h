#pragma once
// OrderedStringMap<V>: a hash map from strings to V that iterates in the order the keys were
// added (a key erased and added again goes to the end). Look-ups by string_view do not allocate.
// Pointers to values stay valid until their entry is erased. Version() changes whenever an entry
// is added or erased, so a cached look-up can tell that it is stale.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

template <class V>
class OrderedStringMap {
public:
    using Entry = std::pair<const std::string, V>;

    V* Find(std::string_view key) {
        auto found = m_index.find(key);
        return found == m_index.end() ? nullptr : &found->second->second;
    }
    const V* Find(std::string_view key) const {
        auto found = m_index.find(key);
        return found == m_index.end() ? nullptr : &found->second->second;
    }

    // The value of `key`, added at the end as V{} when absent.
    V& FindOrAdd(std::string_view key) {
        if (V* value = Find(key)) {
            return *value;
        }
        m_entries.emplace_back(std::string(key), V{});
        auto last = std::prev(m_entries.end());
        try {
            m_index.emplace(last->first, last);  // the view refers to the list node's own key
        } catch (...) {
            m_entries.pop_back();
            throw;
        }
        ++m_version;
        return last->second;
    }

    bool Erase(std::string_view key) {
        auto found = m_index.find(key);
        if (found == m_index.end()) {
            return false;
        }
        auto entry = found->second;
        m_index.erase(found);
        m_entries.erase(entry);
        ++m_version;
        return true;
    }

    // Erases every entry for which pred(const Entry&) is true.
    template <class Pred>
    void EraseIf(Pred pred) {
        for (auto entry = m_entries.begin(); entry != m_entries.end();) {
            if (pred(std::as_const(*entry))) {
                m_index.erase(entry->first);
                entry = m_entries.erase(entry);
                ++m_version;
            } else {
                ++entry;
            }
        }
    }

    void Clear() {
        m_index.clear();
        m_entries.clear();
        ++m_version;
    }

    std::uint64_t Version() const { return m_version; }
    std::size_t Size() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

private:
    std::list<Entry> m_entries;
    std::unordered_map<std::string_view, typename std::list<Entry>::iterator> m_index;
    std::uint64_t m_version = 0;
};

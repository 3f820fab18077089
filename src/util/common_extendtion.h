#pragma once
// CommonExtendtion: dictionary conveniences over any map type (std::map, std::unordered_map,
// MultiKeyDictionary's inner maps...). Stateless; a dictionary is used from one thread at a time.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/errors.h"

class CommonExtendtion {
public:
    // Calls action(key, value) for each pair of a snapshot of `dic`, in its iteration order;
    // the action may change the dictionary. Nothing for a null action or an empty dictionary.
    template <class Map>
    static void Foreach(
        const Map& dic,
        const std::type_identity_t<std::function<void(const typename Map::key_type&,
                                                      const typename Map::mapped_type&)>>& action) {
        if (!action || dic.empty()) {
            return;
        }
        std::vector<std::pair<typename Map::key_type, typename Map::mapped_type>> snapshot(
            dic.begin(), dic.end());
        for (const auto& [key, value] : snapshot) {
            action(key, value);
        }
    }

    // The value under `key`; a default value for an empty dictionary; a missing key raises
    // engine::KeyNotFoundError.
    template <class Map>
    static typename Map::mapped_type GetValue(const Map& dic, const typename Map::key_type& key) {
        if (dic.empty()) {
            return {};
        }
        const auto found = dic.find(key);
        if (found == dic.end()) {
            throw engine::KeyNotFoundError("The given key was not present in the dictionary.");
        }
        return found->second;
    }

    // A new list of the values in iteration order; nullopt for an empty dictionary.
    template <class Map>
    static std::optional<std::vector<typename Map::mapped_type>> GetValues(const Map& dic) {
        if (dic.empty()) {
            return std::nullopt;
        }
        std::vector<typename Map::mapped_type> values;
        values.reserve(dic.size());
        for (const auto& entry : dic) {
            values.push_back(entry.second);
        }
        return values;
    }

    // Stores `value` under `key`, replacing an earlier value.
    template <class Map, class K, class V>
    static void SetValue(Map& dic, K&& key, V&& value) {
        dic.insert_or_assign(std::forward<K>(key), std::forward<V>(value));
    }
};

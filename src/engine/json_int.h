#pragma once
// The JSON number that is an int, for the engine's JSON files (settings, preferences). Included
// by their sources only, so that nlohmann stays out of the widely included headers.

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace engine {

// The value as an int; none for a non-integer or one outside int's range.
inline std::optional<int> JsonInt(const nlohmann::json& value) {
    const bool fits = value.is_number_unsigned()
                          ? value.get<std::uint64_t>() <=
                                static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                          : value.is_number_integer() &&
                                value.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                value.get<std::int64_t>() <= std::numeric_limits<int>::max();
    if (!fits) {
        return std::nullopt;
    }
    return static_cast<int>(value.get<std::int64_t>());
}

}  // namespace engine

#pragma once
// The id layout of the object pools: a 32-bit signed id holds the type number in bits 24 and up
// and the serial number within the type in bits 0 to 23. Type numbers 0 to 127 keep ids
// non-negative, and a type has 2^24 serial numbers; past either limit an id would belong to
// another type (or be negative), so none is handed out there.

#include <cstdint>
#include <optional>

namespace Optimize {

// The id range of one type.
inline constexpr int MAX_OBJECTS = 16777216;
// The number of types the layout holds.
inline constexpr int MAX_TYPES = 128;

// The type number an id belongs to (integer division, as the ids are laid out).
constexpr int TypeNumberOf(int id) {
    return id / MAX_OBJECTS;
}

// The ids of one type, handed out in order from number × 2^24.
class TypeIds {
public:
    // The ids of the type numbered `typeNumber` (the count of types registered before it);
    // nullopt for a number the layout does not hold.
    static std::optional<TypeIds> ForType(int typeNumber);

    int TypeNumber() const { return m_typeNumber; }
    // Hands out the next id; nullopt once all 2^24 are spent.
    std::optional<int> Take();

private:
    explicit TypeIds(int typeNumber);

    int m_typeNumber;
    // Wider than an id: it stands one past the last id of type 127 once that is spent.
    std::int64_t m_next;
};

}  // namespace Optimize

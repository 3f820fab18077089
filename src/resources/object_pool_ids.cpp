/*
 * Gives each type a block of ids, handed out in ascending order and not refilled.
 */
#include "resources/object_pool_ids.h"

namespace Optimize {

TypeIds::TypeIds(int typeNumber)
    : m_typeNumber(typeNumber), m_next(static_cast<std::int64_t>(typeNumber) * MAX_OBJECTS) {}

std::optional<TypeIds> TypeIds::ForType(int typeNumber) {
    if (typeNumber < 0 || typeNumber >= MAX_TYPES) {
        return std::nullopt;
    }
    return TypeIds(typeNumber);
}

std::optional<int> TypeIds::Take() {
    // For type 127 the bound is 128 × 16777216 = 2^31, one more than an int holds, hence the
    // 64-bit product.
    if (m_next >= (static_cast<std::int64_t>(m_typeNumber) + 1) * MAX_OBJECTS) {
        return std::nullopt;
    }
    return static_cast<int>(m_next++);
}

}  // namespace Optimize

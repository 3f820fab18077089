#pragma once
// Guard: argument checks that raise errors. Stateless; callable from any thread.

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/errors.h"

class Guard {
public:
    // The message of a Requires failure for error kinds that are built from a message.
    static constexpr const char* REQUIRES_MESSAGE = "The required condition does not hold.";

    // Raises a new E when `condition` is false: E() where E has a default message (the
    // argument-null and argument-out-of-range kinds), otherwise E(REQUIRES_MESSAGE).
    template <class E>
    static void Requires(bool condition) {
        static_assert(std::is_base_of_v<engine::Error, E>);
        if (condition) {
            return;
        }
        if constexpr (std::is_default_constructible_v<E>) {
            throw E();
        } else {
            throw E(REQUIRES_MESSAGE);
        }
    }

    // engine::ArgumentNullError naming `name` when `value` is empty.
    static void NotEmptyOrNull(std::string_view value, const std::string& name);

    // engine::ArgumentNullError naming `name` when `value` is null (a pointer, shared pointer,
    // function or optional without value, or a null engine::Value).
    template <class P>
    static void NotNull(const P& value, const std::string& name) {
        bool isNull = false;
        if constexpr (requires { value.IsNull(); }) {
            isNull = value.IsNull();
        } else {
            isNull = !value;
        }
        if (isNull) {
            throw engine::ArgumentNullError(name);
        }
    }

    // engine::ArgumentNullError naming `name` when the list is empty.
    template <class List>
    static void CountGreaterZero(const List& value, const std::string& name) {
        if (std::empty(value)) {
            throw engine::ArgumentNullError(name);
        }
    }

    // engine::ArgumentNullError naming `name`, with the message "Argument element can not be
    // Empty or Null.", at the first empty element.
    static void ElementNotEmptyOrNull(const std::vector<std::string>& value,
                                      const std::string& name);
};

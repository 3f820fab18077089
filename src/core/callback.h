#pragma once
// The listener function types of the event bus: Callback<> (no parameters) and Callback<T>,
// Callback<T, U>, Callback<T, U, V>, with their text forms and a type tag that identifies the
// exact signature at run time.

#include <string>
#include <typeinfo>

#include "engine/delegate.h"
#include "engine/type_name.h"

template <class... A>
using Callback = engine::Delegate<A...>;

// "Callback", "Callback<int>", "Callback<string, float>", ...
template <class... A>
std::string CallbackTypeName() {
    std::string name = "Callback";
    if constexpr (sizeof...(A) > 0) {
        const char* separator = "<";
        ((name += separator, name += engine::TypeName<A>(), separator = ", "), ...);
        name += '>';
    }
    return name;
}

// The exact Callback<A...> type of a listener and its text form.
struct CallbackType {
    const std::type_info* info = nullptr;
    std::string (*name)() = nullptr;

    template <class... A>
    static CallbackType Of() {
        return {&typeid(Callback<A...>), &CallbackTypeName<A...>};
    }

    bool operator==(const CallbackType& other) const { return *info == *other.info; }
};

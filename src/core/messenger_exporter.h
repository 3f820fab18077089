#pragma once
// MessengerExporter: the bus delivery shapes that the Lua bridge must be able to build from a
// Lua function, so that a script function can stand in for a typed broadcast method. Scripts
// read the list as texts.

#include <string>
#include <tuple>
#include <vector>

#include "core/messenger.h"
#include "engine/type_name.h"

class MessengerExporter {
public:
    MessengerExporter() = delete;

    using Types =
        std::tuple<Messenger::BroadcastMethod<int>, Messenger::BroadcastMethod<std::string>,
                   Messenger::BroadcastMethod<float>>;

    // The text forms of Types, in order: "BroadcastMethod<int>", ...
    static std::vector<std::string> TypeNames() { return Names(static_cast<Types*>(nullptr)); }

private:
    template <class... A>
    static std::string Name(const Messenger::BroadcastMethod<A...>*) {
        std::string name = "BroadcastMethod";
        const char* separator = "<";
        ((name += separator, name += engine::TypeName<A>(), separator = ", "), ...);
        return sizeof...(A) > 0 ? name + '>' : name;
    }
    template <class... M>
    static std::vector<std::string> Names(const std::tuple<M...>*) {
        return {Name(static_cast<const M*>(nullptr))...};
    }
};

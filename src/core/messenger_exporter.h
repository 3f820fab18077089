#pragma once
// MessengerExporter: the bus delivery shapes that the Lua bridge must be able to build from a
// Lua function, so that a script function can stand in for a typed broadcast method.

#include <string>
#include <tuple>

#include "core/messenger.h"

class MessengerExporter {
public:
    using Types =
        std::tuple<Messenger::BroadcastMethod<int>, Messenger::BroadcastMethod<std::string>,
                   Messenger::BroadcastMethod<float>>;
};

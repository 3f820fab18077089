#pragma once
// LuaError: a Lua error that reached host code, with the Lua message and the Lua traceback.

#include <string>

#include "engine/errors.h"

namespace lua {

class LuaError : public engine::Error {
public:
    LuaError(std::string message, std::string traceback)
        : engine::Error(message), m_traceback(std::move(traceback)) {}

    const std::string& Traceback() const { return m_traceback; }

private:
    std::string m_traceback;
};

}  // namespace lua

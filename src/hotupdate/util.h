#pragma once
// Util: small script-facing utilities of the hot-update layer.

#include <string>
#include <vector>

#include "engine/value.h"

class Util {
public:
    // The bus broadcast for scripts: one, two or three arguments are queued with their values;
    // none or more than three queue `evt` without arguments (extra arguments are dropped).
    static void Broadcast(const std::string& evt, const std::vector<engine::Value>& args);
};

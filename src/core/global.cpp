/*
 * Computes the script folder path once, on the first call, and returns a reference that callers
 * may assign to.
 */
#include "core/global.h"

#include <filesystem>
#include <system_error>

std::string& Global::LUA_BASE_PATH() {
    static std::string path = [] {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::current_path(error);
        return (error ? std::string(".") : folder.string()) + "/HotResources/LuaScript/";
    }();
    return path;
}

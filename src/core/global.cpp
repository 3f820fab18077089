#include "core/global.h"

#include <filesystem>

std::string Global::LUA_BASE_PATH = std::filesystem::current_path().string() +
                                    "/HotResources/LuaScript/";

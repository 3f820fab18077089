#pragma once
// Game names are outside input (scripts, the version service) that become folders of the
// persistent store: "<store>/<gameName>". A name is usable only when that path is a folder
// directly inside the store: not empty, without "/", "\", ".." or NUL, and not ".".

#include <string>
#include <string_view>

bool IsGameName(std::string_view gameName);
// ArgumentError naming the refused name unless IsGameName.
void RequireGameName(const std::string& gameName);

/*
 * Decides whether a name can serve as a folder of the store, and turns a refusal into an error
 * that shows the name. The throwing check relies on the boolean one, so both accept the same
 * names.
 */
#include "hotupdate/game_name.h"

#include <fmt/format.h>

#include "engine/errors.h"

bool IsGameName(std::string_view gameName) {
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    return !gameName.empty() && gameName != "." && gameName.find("..") == std::string_view::npos &&
           gameName.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

void RequireGameName(const std::string& gameName) {
    if (!IsGameName(gameName)) {
        // The name may hold any byte: shown escaped, so that the message stays one clean line.
        std::string shown;
        for (const char c : gameName) {
            // Unsigned, since a char above 0x7F may be negative and would then compare below 0x20.
            const auto byte = static_cast<unsigned char>(c);
            shown += byte < 0x20 ? fmt::format("\\x{0:02x}", byte) : std::string(1, c);
        }
        throw engine::ArgumentError(fmt::format(
            "invalid game name \"{0}\": a game name is a folder directly inside the store (not "
            "empty, no \"/\", \"\\\", \"..\" or NUL, not \".\")",
            shown));
    }
}

/*
 * Refuses empty texts by raising ArgumentNullError with the caller's name for the argument; a list
 * is checked element by element, so an empty list passes.
 */
#include "util/guard.h"

void Guard::NotEmptyOrNull(std::string_view value, const std::string& name) {
    if (value.empty()) {
        throw engine::ArgumentNullError(name);
    }
}

void Guard::ElementNotEmptyOrNull(const std::vector<std::string>& value, const std::string& name) {
    for (const auto& element : value) {
        if (element.empty()) {
            throw engine::ArgumentNullError(name, "Argument element can not be Empty or Null.");
        }
    }
}

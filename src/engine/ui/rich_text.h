#pragma once
// Rich text: a text with style tags, read into runs of one style each. Tags: <b>...</b>,
// <i>...</i>, <color=#rrggbb>...</color> (or #rrggbbaa), <size=n>...</size> with n a whole
// number from 1. Tags nest; a closing tag closes the innermost open tag of its name. A tag that
// is unknown, malformed or unpaired (an opening tag never closed, a closing tag that matches
// no open one) is kept as literal text, as text engines show it.

#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace engine {

struct TextStyle {
    bool bold = false;
    bool italic = false;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    int size = 14;

    bool operator==(const TextStyle&) const = default;
};

struct TextRun {
    std::string text;
    TextStyle style;

    bool operator==(const TextRun&) const = default;
};

// The runs of `text` in order, each starting from `base` as the tags change it; neighbouring
// runs of one style are merged and empty runs left out.
std::vector<TextRun> ParseRichText(std::string_view text, const TextStyle& base);

}  // namespace engine

/*
 * Splits tagged text into styled runs in three passes. FindTags collects the tags that read
 * correctly, with their offsets; PairTags marks those that match up as open and close;
 * ParseRichText then walks the marked ones, cutting the text between them and keeping a stack of
 * styles. Tags that fail either of the first two passes are never cut out, which is how they end
 * up as literal text.
 */
#include "engine/ui/rich_text.h"

#include <charconv>
#include <cstddef>
#include <optional>

namespace engine {
namespace {

enum class TagName { Bold, Italic, Color, Size };

// One tag as written: its name, whether it closes, its value for an opening color or size, and
// where it stands in the text.
struct Tag {
    // The value fields hold something meaningful for opening tags alone: color for Color, size for
    // Size.
    TagName name;
    bool closing = false;
    Color color{};
    int size = 0;
    // Offsets into the whole text, from the '<' to one past the '>'; FindTags fills them in, since
    // ReadTag sees just the body.
    std::size_t begin = 0;
    std::size_t end = 0;
    bool paired = false;
};

// The caller must pass at least two characters, because the parse range is fixed at two. Input
// such as "1g" stops after one character and is refused by the pointer check.
std::optional<int> HexByte(std::string_view text) {
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + 2, value, 16);
    if (ec != std::errc() || ptr != text.data() + 2) {
        return std::nullopt;
    }
    return value;
}

// "#rrggbb" or "#rrggbbaa".
std::optional<Color> ReadHexColor(std::string_view text) {
    // The two allowed lengths leave three or four full pairs after the '#', so every substr below
    // yields two characters.
    if (text.empty() || text[0] != '#' || (text.size() != 7 && text.size() != 9)) {
        return std::nullopt;
    }
    // With six digits the loop leaves the fourth channel alone, so alpha stays 1.
    float channels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (std::size_t i = 0; 1 + 2 * i < text.size(); ++i) {
        const std::optional<int> byte = HexByte(text.substr(1 + 2 * i, 2));
        if (!byte) {
            return std::nullopt;
        }
        // For "#ff8000" the bytes 255, 128 and 0 become 1.0, about 0.502 and 0.0.
        channels[i] = static_cast<float>(*byte) / 255.0f;
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
}

// The whole value must be the number: "12px" stops early and is refused, as are an empty value,
// "0" and a number too large for int.
std::optional<int> ReadSize(std::string_view text) {
    int size = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (ec != std::errc() || ptr != text.data() + text.size() || size < 1) {
        return std::nullopt;
    }
    return size;
}

// The tag written in `body` (the text between '<' and '>'), or none when it is no known tag.
std::optional<Tag> ReadTag(std::string_view body) {
    // Bold is a placeholder; the name is set before any tag is returned.
    Tag tag{TagName::Bold};
    if (!body.empty() && body[0] == '/') {
        tag.closing = true;
        body.remove_prefix(1);
    }
    const std::size_t equals = body.find('=');
    // Without a '=' the count is npos, so the name is the whole body.
    const std::string_view name = body.substr(0, equals);
    const bool hasValue = equals != std::string_view::npos;
    if (tag.closing && hasValue) {
        return std::nullopt;
    }
    if (name == "b" || name == "i") {
        if (hasValue) {
            return std::nullopt;
        }
        tag.name = name == "b" ? TagName::Bold : TagName::Italic;
        return tag;
    }
    if (name != "color" && name != "size") {
        return std::nullopt;
    }
    tag.name = name == "color" ? TagName::Color : TagName::Size;
    if (tag.closing) {
        return tag;
    }
    if (!hasValue) {
        return std::nullopt;
    }
    const std::string_view value = body.substr(equals + 1);
    if (tag.name == TagName::Color) {
        const std::optional<Color> color = ReadHexColor(value);
        if (!color) {
            return std::nullopt;
        }
        tag.color = *color;
    } else {
        const std::optional<int> size = ReadSize(value);
        if (!size) {
            return std::nullopt;
        }
        tag.size = *size;
    }
    return tag;
}

// Every well-formed tag of the text, in order.
std::vector<Tag> FindTags(std::string_view text) {
    std::vector<Tag> tags;
    for (std::size_t at = text.find('<'); at != std::string_view::npos;
         at = text.find('<', at + 1)) {
        // Stopping at either bracket lets a stray '<' stay literal: in "a < <b>" the search from
        // the first '<' meets the second, and the loop goes on from there.
        const std::size_t close = text.find_first_of("<>", at + 1);
        if (close == std::string_view::npos || text[close] == '<') {
            continue;
        }
        if (std::optional<Tag> tag = ReadTag(text.substr(at + 1, close - at - 1))) {
            tag->begin = at;
            tag->end = close + 1;
            tags.push_back(*tag);
            // Resumes the search after the '>' of the accepted tag.
            at = close;
        }
    }
    return tags;
}

// Marks the tags that open and close in pairs: a closing tag pairs with the innermost open tag
// when that one has its name; any other closing tag stays literal.
void PairTags(std::vector<Tag>& tags) {
    // Indices of opening tags still waiting for their close, innermost last. In "<b><i></b></i>"
    // the "</b>" finds i on top and stays literal, "</i>" then pairs with i, and b is left
    // unpaired.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (!tags[i].closing) {
            open.push_back(i);
        } else if (!open.empty() && tags[open.back()].name == tags[i].name) {
            tags[open.back()].paired = true;
            tags[i].paired = true;
            open.pop_back();
        }
    }
}

// Joins text to the last run when the styles are equal, so text on both sides of a tag that
// changes nothing, such as bold within bold, stays one run.
void Append(std::vector<TextRun>& runs, std::string_view text, const TextStyle& style) {
    if (text.empty()) {
        return;
    }
    if (!runs.empty() && runs.back().style == style) {
        runs.back().text.append(text);
    } else {
        runs.push_back({std::string(text), style});
    }
}

}  // namespace

std::vector<TextRun> ParseRichText(std::string_view text, const TextStyle& base) {
    std::vector<Tag> tags = FindTags(text);
    PairTags(tags);
    std::vector<TextRun> runs;
    // The base sits at the bottom and is never popped, because paired tags are properly nested and
    // each closing one follows its opening one.
    std::vector<TextStyle> styles{base};
    std::size_t at = 0;
    for (const Tag& tag : tags) {
        if (!tag.paired) {
            continue;  // its text stays in the run
        }
        // The text before the tag is emitted first, under the style in force before the tag
        // changes it.
        Append(runs, text.substr(at, tag.begin - at), styles.back());
        at = tag.end;
        if (tag.closing) {
            styles.pop_back();
            continue;
        }
        // Starts from the enclosing style, so a nested tag changes one property and keeps the
        // rest.
        TextStyle style = styles.back();
        switch (tag.name) {
            case TagName::Bold:
                style.bold = true;
                break;
            case TagName::Italic:
                style.italic = true;
                break;
            case TagName::Color:
                style.color = tag.color;
                break;
            case TagName::Size:
                style.size = tag.size;
                break;
        }
        styles.push_back(style);
    }
    Append(runs, text.substr(at), styles.back());
    return runs;
}

}  // namespace engine

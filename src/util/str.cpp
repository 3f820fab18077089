/*
 * Implements the script string operations on UTF-8 text. Operations that count characters first
 * translate character positions into byte offsets and then cut by bytes, so a multi-byte character
 * is not split; searches work on the bytes directly. Both Truncate overloads share one cutting
 * step and differ in how they move the cut back to a separator, and the replace functions share
 * helpers that build a new string. Nothing is kept between calls.
 */
#include "util/str.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "content/util.h"
#include "core/binary_object.h"
#include "engine/errors.h"
#include "util/arr.h"
#include "util/guard.h"

namespace {

// The byte offset of each character, then the text's size: character i is
// [offsets[i], offsets[i + 1]).
std::vector<std::size_t> CharOffsets(std::string_view text) {
    // For "aé" the result is {0, 1, 3}: one byte for the first character, two for the second.
    std::vector<std::size_t> offsets;
    offsets.reserve(text.size() + 1);
    for (std::size_t at = 0; at < text.size(); at += Util::Utf8Length(text, at)) {
        offsets.push_back(at);
    }
    // The closing entry gives the last character an end as well. It also means the list is never
    // empty, so callers can take size() - 1 as the character count; an empty text gives {0} and a
    // count of 0.
    offsets.push_back(text.size());
    return offsets;
}

// Walks the text just as CharOffsets does but stores nothing. The two must step alike, or lengths
// and cuts would disagree.
std::size_t CharCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += Util::Utf8Length(text, at)) {
        ++count;
    }
    return count;
}

// The first `count` characters of `text` (all of it when it has fewer).
std::string_view FirstChars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (; at < text.size() && count > 0; --count) {
        at += Util::Utf8Length(text, at);
    }
    return text.substr(0, at);
}

// `count` characters of `unit` repeated as often as needed.
std::string Cycle(std::string_view unit, std::size_t count) {
    // The unit needs at least one character when count is above 0, otherwise the modulo below
    // divides by zero; Pad ensures this by substituting a space. The unit "ab" with a count of 3
    // gives "aba".
    const std::vector<std::size_t> offsets = CharOffsets(unit);
    const std::size_t chars = offsets.size() - 1;
    std::string cycled;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t c = i % chars;
        cycled.append(unit.substr(offsets[c], offsets[c + 1] - offsets[c]));
    }
    return cycled;
}

// Only the bytes A to Z change, so the bytes of multi-byte characters and the length of the text
// stay as they are.
std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// The match must not be empty, because the search would then find the same place forever; Replace
// checks this beforehand. The result grows in a separate string, so inserted text is not searched
// again: replacing "a" by "aa" in "aba" gives "aabaa".
void ReplaceAll(std::string& str, std::string_view match, std::string_view replace) {
    std::string replaced;
    std::size_t from = 0;
    for (std::size_t found = str.find(match); found != std::string::npos;
         found = str.find(match, from)) {
        replaced.append(str, from, found - from).append(replace);
        from = found + match.size();
    }
    replaced.append(str, from);
    str = std::move(replaced);
}

// The range must lie inside the text, since substr throws when it starts past the end. Both
// callers pass a position that a search has just found.
std::string ReplaceAt(std::string_view str, std::size_t at, std::size_t length,
                      std::string_view replace) {
    std::string replaced(str.substr(0, at));
    replaced.append(replace).append(str.substr(at + length));
    return replaced;
}

// Steps 1-3 of Truncate: whether `str` is cut at all, and then the mission and the cut text.
struct Cut {
    bool truncated = false;
    std::string mission;
    // Points into the text given to CutText, so a Cut must not outlive it.
    std::string_view text;
};

Cut CutText(std::string_view str, int length, const std::optional<std::string>& mission) {
    Cut cut;
    const auto chars = static_cast<std::int64_t>(CharCount(str));
    // A text of exactly `length` characters is cut too. With the default mission, "abcdef" and a
    // length of 6 keep 6 - 3 = 3 characters and end up as "abc...".
    if (chars < length) {
        return cut;
    }
    cut.truncated = true;
    cut.mission = mission.value_or("...");
    // Signed arithmetic lets the difference go below zero when the mission is longer than the
    // length. The kept part is then empty and the mission still appears whole, so the result can
    // exceed `length`.
    const std::int64_t keep =
        std::int64_t{length} - static_cast<std::int64_t>(CharCount(cut.mission));
    cut.text = FirstChars(str, static_cast<std::size_t>(std::max<std::int64_t>(keep, 0)));
    return cut;
}

}  // namespace

bool Str::Is(std::string_view pattern, std::string_view value) {
    if (pattern == value) {
        return true;
    }
    const std::size_t firstStar = pattern.find('*');
    if (firstStar == std::string_view::npos) {
        return false;
    }
    // The text before the first asterisk is a prefix, the one after the last a suffix; the
    // pieces between them are found leftmost first, which never loses a match.
    const std::size_t lastStar = pattern.rfind('*');
    const std::string_view head = pattern.substr(0, firstStar);
    const std::string_view tail = pattern.substr(lastStar + 1);
    // The size test stops prefix and suffix from sharing bytes: "ab*ba" must not match "aba",
    // although that text starts with "ab" and ends with "ba".
    if (value.size() < head.size() + tail.size() || !value.starts_with(head) ||
        !value.ends_with(tail)) {
        return false;
    }
    // The suffix is cut off so that no inner piece can use its bytes. The prefix stays in, which
    // keeps positions the same as in `value`; the search simply starts behind it.
    const std::string_view middle = value.substr(0, value.size() - tail.size());
    std::size_t at = head.size();
    // Runs over the pieces between the first and last asterisk. In "a*b*c" the asterisks are at 1
    // and 3, so the one piece is "b" and the next start, 4, ends the loop. With a single asterisk
    // the body never runs. While piece <= lastStar there is an asterisk ahead, so `end` is always
    // a real position.
    for (std::size_t piece = firstStar + 1; piece <= lastStar;) {
        const std::size_t end = pattern.find('*', piece);
        const std::string_view part = pattern.substr(piece, end - piece);
        // Two asterisks in a row enclose an empty piece, which demands nothing.
        if (!part.empty()) {
            const std::size_t found = middle.find(part, at);
            if (found == std::string_view::npos) {
                return false;
            }
            // The next piece is searched behind this one, so pieces keep their order and do not
            // overlap.
            at = found + part.size();
        }
        piece = end + 1;
    }
    return true;
}

std::string Str::AsteriskWildcard(std::string_view pattern) {
    static constexpr std::string_view special = "\\^$.|?*+()[]{}";
    // The expression carries no anchors, so the caller decides between matching the whole text and
    // searching in it. The pattern "a.b*" becomes "a\.b.*?".
    std::string expression;
    for (const char c : pattern) {
        if (c == '*') {
            expression += ".*?";
        } else {
            if (special.find(c) != std::string_view::npos) {
                expression += '\\';
            }
            expression += c;
        }
    }
    return expression;
}

std::vector<std::string> Str::Split(std::string_view str, int length) {
    // A step of zero would never leave the loop below, and a negative one would turn into a huge
    // unsigned step.
    if (length <= 0) {
        throw engine::ArgumentOutOfRangeError("length");
    }
    const std::vector<std::size_t> offsets = CharOffsets(str);
    const std::size_t chars = offsets.size() - 1;
    std::vector<std::string> pieces;
    for (std::size_t c = 0; c < chars; c += static_cast<std::size_t>(length)) {
        // The minimum shortens the last piece: "abcde" by 2 gives "ab", "cd" and "e". An empty
        // text gives no pieces at all.
        const std::size_t end = std::min(c + static_cast<std::size_t>(length), chars);
        pieces.emplace_back(str.substr(offsets[c], offsets[end] - offsets[c]));
    }
    return pieces;
}

std::string Str::Repeat(std::string_view str, int num) {
    if (num < 0) {
        throw engine::ArgumentOutOfRangeError("num");
    }
    std::string repeated;
    // A count of 0 is treated as 1, here and in the loop, which is why it returns the text itself
    // and not an empty one.
    repeated.reserve(str.size() * static_cast<std::size_t>(std::max(num, 1)));
    for (int i = 0; i < std::max(num, 1); ++i) {
        repeated.append(str);
    }
    return repeated;
}

std::string Str::Shuffle(std::string_view str, std::optional<int> seed) {
    const std::vector<std::size_t> offsets = CharOffsets(str);
    // Views of whole characters are shuffled, not bytes, so multi-byte characters stay intact. The
    // views point into `str`, which has to stay alive until they are joined again.
    std::vector<std::string_view> chars;
    chars.reserve(offsets.size() - 1);
    for (std::size_t c = 0; c + 1 < offsets.size(); ++c) {
        chars.push_back(str.substr(offsets[c], offsets[c + 1] - offsets[c]));
    }
    std::string shuffled;
    shuffled.reserve(str.size());
    for (const std::string_view c : Arr::Shuffle(std::move(chars), seed)) {
        shuffled.append(c);
    }
    return shuffled;
}

int Str::SubstringCount(std::string_view str, std::string_view subStr, int start,
                        std::optional<int> length, StringComparison comparison) {
    // An empty text is found everywhere and would never move the search forward.
    if (subStr.empty()) {
        throw engine::ArgumentNullError("subStr");
    }
    if (comparison != StringComparison::Ordinal &&
        comparison != StringComparison::OrdinalIgnoreCase) {
        throw engine::ArgumentOutOfRangeError("comparison");
    }
    const std::vector<std::size_t> offsets = CharOffsets(str);
    // Adjusts `start` and `length` in place. The lines below rely on it: `length` must hold a
    // value afterwards, and start + length must not exceed the character count, since both index
    // the offsets.
    Util::NormalizationPosition(static_cast<int>(offsets.size() - 1), start, length);
    const std::size_t first = offsets[static_cast<std::size_t>(start)];
    const std::size_t last = offsets[static_cast<std::size_t>(start + *length)];
    // The window is copied out, so an occurrence reaching over its edge is not counted.
    std::string window(str.substr(first, last - first));
    std::string needle(subStr);
    if (comparison == StringComparison::OrdinalIgnoreCase) {
        window = AsciiLower(window);
        needle = AsciiLower(needle);
    }
    int count = 0;
    // The search resumes behind the whole match, so "aa" is counted once in "aaa".
    for (std::size_t found = window.find(needle); found != std::string::npos;
         found = window.find(needle, found + needle.size())) {
        ++count;
    }
    return count;
}

std::string Str::Reverse(std::string_view str) {
    return str.empty() ? std::string() : Util::Reverse(std::string(str));
}

std::string Str::Pad(std::string_view str, int length, std::string_view padStr, PadTypes type) {
    // Computed in 64 bits so that a very negative length cannot overflow. A text that is already
    // long enough returns here, before `type` is looked at.
    const std::int64_t missing = std::int64_t{length} - static_cast<std::int64_t>(CharCount(str));
    if (missing <= 0) {
        return std::string(str);
    }
    const std::string_view unit = padStr.empty() ? std::string_view(" ") : padStr;
    const auto n = static_cast<std::size_t>(missing);
    std::size_t left = 0;
    switch (type) {
        case PadTypes::Both:
            // Integer division puts the odd character on the right: 3 missing characters become 1
            // on the left and 2 on the right.
            left = n / 2;
            break;
        case PadTypes::Left:
            left = n;
            break;
        case PadTypes::Right:
            left = 0;
            break;
        default:
            throw engine::ArgumentOutOfRangeError("type");
    }
    std::string padded = Cycle(unit, left);
    // The right side starts the pad text afresh. With "ab" and 5 missing characters, Both puts
    // "ab" on the left and "aba" on the right.
    padded.append(str).append(Cycle(unit, n - left));
    return padded;
}

std::string Str::After(std::string_view str, std::string_view search) {
    // An empty search is found at 0, so the whole text comes back.
    const std::size_t found = str.find(search);
    return std::string(found == std::string_view::npos ? str : str.substr(found + search.size()));
}

bool Str::Contains(std::string_view str, const std::vector<std::string>& needles) {
    // No needles give false, while an empty needle is found in every text and gives true.
    return std::any_of(needles.begin(), needles.end(), [str](const std::string& needle) {
        return str.find(needle) != std::string_view::npos;
    });
}

std::string Str::Replace(const std::vector<std::string>& matches, std::string_view replace,
                         std::string str) {
    Guard::ElementNotEmptyOrNull(matches, "matches");
    // Each match works on the result of the one before, so order matters: "a" with the matches "a"
    // and "b" and the replacement "bc" becomes "bc", then "bcc".
    for (const auto& match : matches) {
        ReplaceAll(str, match, replace);
    }
    return str;
}

std::string Str::ReplaceFirst(std::string_view match, std::string_view replace,
                              std::string_view str) {
    // Without this test an empty match would be found at 0 and the replacement inserted at the
    // front.
    const std::size_t found = match.empty() ? std::string_view::npos : str.find(match);
    if (found == std::string_view::npos) {
        return std::string(str);
    }
    return ReplaceAt(str, found, match.size(), replace);
}

std::string Str::ReplaceLast(std::string_view match, std::string_view replace,
                             std::string_view str) {
    // An empty match would be found at the end of the text and the replacement appended there.
    const std::size_t found = match.empty() ? std::string_view::npos : str.rfind(match);
    if (found == std::string_view::npos) {
        return std::string(str);
    }
    return ReplaceAt(str, found, match.size(), replace);
}

std::string Str::Random(int length, std::optional<int> seed) {
    if (length <= 0) {
        throw engine::ArgumentOutOfRangeError("length");
    }
    Util::Random random = Util::MakeRandom(seed);
    const auto wanted = static_cast<std::size_t>(length);
    std::string text;
    text.reserve(wanted);
    // Dropping symbols can leave a round short, so rounds repeat for what is missing. For 10
    // characters, 10 bytes encode to 16, two of them padding; if more than four of the other 14
    // are "/" or "+", a further round follows.
    while (text.size() < wanted) {
        const std::size_t missing = wanted - text.size();
        std::vector<std::uint8_t> bytes(missing);
        for (auto& byte : bytes) {
            byte = static_cast<std::uint8_t>(random.Next(0, 256));
        }
        std::string encoded = BinaryObject::ToBase64(bytes);
        std::erase_if(encoded, [](char c) { return c == '/' || c == '+' || c == '='; });
        // Takes no more than is missing, so the text never grows past the wanted size and the
        // subtraction above cannot wrap.
        text.append(encoded, 0, std::min(missing, encoded.size()));
    }
    return text;
}

std::string Str::Truncate(std::string_view str, int length, const std::regex& separator,
                          const std::optional<std::string>& mission) {
    Cut cut = CutText(str, length, mission);
    if (!cut.truncated) {
        return std::string(str);
    }
    // The last match: the start of the last of the non-overlapping matches from the left.
    std::cregex_iterator match(cut.text.data(), cut.text.data() + cut.text.size(), separator);
    // Stays at the end of the cut text when nothing matches, which leaves the cut where it was.
    std::size_t end = cut.text.size();
    for (; match != std::cregex_iterator(); ++match) {
        end = static_cast<std::size_t>(match->position());
    }
    // A match that starts inside a character cuts before that character.
    while (end > 0 && end < cut.text.size() &&
           (static_cast<unsigned char>(cut.text[end]) & 0xc0) == 0x80) {
        // Bytes of the form 10xxxxxx continue a character, so the cut steps back to its first
        // byte. A std::regex over char matches single bytes and can start inside one.
        --end;
    }
    return std::string(cut.text.substr(0, end)) + cut.mission;
}

std::string Str::Truncate(std::string_view str, int length,
                          const std::optional<std::string>& separator,
                          const std::optional<std::string>& mission) {
    Cut cut = CutText(str, length, mission);
    if (!cut.truncated) {
        return std::string(str);
    }
    std::string_view text = cut.text;
    // When the first separator in `str` sits right at the cut, the cut already falls between
    // words: "abc def" with a length of 6 keeps "abc" and gives "abc...". In "ab cd ef" with a
    // length of 8 the kept text is "ab cd", the first space is at 2 and not at 5, so the cut moves
    // back and gives "ab...".
    if (separator && !separator->empty() && str.find(*separator) != text.size()) {
        const std::size_t last = text.rfind(*separator);
        if (last != std::string_view::npos) {
            text = text.substr(0, last);
        }
    }
    return std::string(text) + cut.mission;
}

#pragma once
// Str: string operations for scripts. Texts are UTF-8 and a character is a code point (a stray
// or broken byte counts as one), as Util::Reverse counts them: lengths, windows, pieces and
// shuffles are in characters. Searches and comparisons are ordinal (byte for byte). Stateless;
// callable from any thread. A C++ text is never null; the script face turns a nil text into
// engine::ArgumentNullError naming it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// GCC 12 with sanitizers reports the states of a compiled std::regex as read uninitialised (a
// false positive) wherever their copies are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

class Str {
public:
    enum class PadTypes { Both = 0, Left = 1, Right = 2 };
    // How SubstringCount compares (the values scripts of other hosts pass for these kinds).
    // OrdinalIgnoreCase folds the ASCII letters only.
    enum class StringComparison { Ordinal = 4, OrdinalIgnoreCase = 5 };

    // True when equal; otherwise whether the whole of `value` matches `pattern`, in which each
    // "*" stands for any text (line breaks included) and every other character for itself.
    // Linear in the text for each piece between asterisks, without recursion.
    static bool Is(std::string_view pattern, std::string_view value);
    // The regular expression (ECMAScript, as std::regex reads it) for `pattern`: every special
    // character escaped, then each escaped asterisk replaced by ".*?".
    static std::string AsteriskWildcard(std::string_view pattern);
    // Pieces of `length` characters, the last one shorter; length <= 0 raises
    // engine::ArgumentOutOfRangeError.
    static std::vector<std::string> Split(std::string_view str, int length);
    // `str` repeated `num` times; 0 gives `str` unchanged; a negative num raises
    // engine::ArgumentOutOfRangeError.
    static std::string Repeat(std::string_view str, int num);
    // The characters shuffled as Arr::Shuffle shuffles an array.
    static std::string Shuffle(std::string_view str, std::optional<int> seed = std::nullopt);
    // Non-overlapping occurrences of `subStr` inside the normalised window of characters,
    // searched from the left. An empty subStr raises engine::ArgumentNullError naming it; an
    // unknown comparison engine::ArgumentOutOfRangeError.
    static int SubstringCount(std::string_view str, std::string_view subStr, int start = 0,
                              std::optional<int> length = std::nullopt,
                              StringComparison comparison = StringComparison::Ordinal);
    // The characters in reverse order ("" stays "").
    static std::string Reverse(std::string_view str);
    // `str` padded to `length` characters with `padStr` (a space when empty) on the sides
    // `type` names; Both puts the smaller half on the left. An unknown type raises
    // engine::ArgumentOutOfRangeError.
    static std::string Pad(std::string_view str, int length, std::string_view padStr,
                           PadTypes type);
    // The text after the first occurrence of `search`; `str` when there is none.
    static std::string After(std::string_view str, std::string_view search);
    // Whether `str` contains any of the needles.
    static bool Contains(std::string_view str, const std::vector<std::string>& needles);
    // Every occurrence of each match, in array order, replaced by `replace`. An empty match
    // raises engine::ArgumentNullError naming "matches".
    static std::string Replace(const std::vector<std::string>& matches, std::string_view replace,
                               std::string str);
    // The first / last occurrence of `match` replaced; `str` when there is none or `match` is
    // empty.
    static std::string ReplaceFirst(std::string_view match, std::string_view replace,
                                    std::string_view str);
    static std::string ReplaceLast(std::string_view match, std::string_view replace,
                                   std::string_view str);
    // `length` random letters and digits (from Base64 of random bytes without "/", "+", "=");
    // length <= 0 raises engine::ArgumentOutOfRangeError. No sequence is promised for a seed.
    static std::string Random(int length, std::optional<int> seed = std::nullopt);
    // `str` cut to `length` characters, ending in `mission` ("..." when not given), the cut
    // moved back to the start of the last match of `separator` in the cut text. A text shorter
    // than `length` comes back unchanged.
    static std::string Truncate(std::string_view str, int length, const std::regex& separator,
                                const std::optional<std::string>& mission = std::nullopt);
    // The same with a plain text separator: the cut moves back to its last occurrence in the
    // cut text, unless it is empty or its first occurrence in `str` starts right at the cut.
    static std::string Truncate(std::string_view str, int length,
                                const std::optional<std::string>& separator = std::nullopt,
                                const std::optional<std::string>& mission = std::nullopt);
};

/*
 * Parses a range header into Spec values and resolves a single one against the file size.
 * AnswerRange checks the unit, reads the whole comma-separated set through ParseSpec and Number,
 * and only then decides by the count of ranges. A malformed element therefore makes the set
 * unsatisfiable even where several good ranges would have given the whole file. ContentRange
 * formats the outcome for the reply.
 */
#include "tools/byte_ranges.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <vector>

namespace kiln::tools {

namespace {

// Marks an absent bound. Number stops at NONE - 1, so no parsed value can be mistaken for it.
constexpr std::uint64_t NONE = std::numeric_limits<std::uint64_t>::max();

// One element of a range set: "first-last", "first-" (last NONE) or "-suffix" (first NONE).
struct Spec {
    std::uint64_t first = NONE;
    std::uint64_t last = NONE;
};

std::string_view Trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Decimal digits only; a value too large for 64 bits saturates (it lies past any file's end).
std::optional<std::uint64_t> Number(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // The test comes before the multiplication, so nothing wraps. For "18446744073709551615"
        // the value before the last digit is 1844674407370955161, above the bound
        // 1844674407370955160, so the result is NONE - 1, and further digits leave it there.
        value = value > (NONE - 1 - digit) / 10 ? NONE - 1 : value * 10 + digit;
    }
    return value;
}

std::optional<Spec> ParseSpec(std::string_view text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view before = text.substr(0, dash);
    const std::string_view after = text.substr(dash + 1);
    Spec spec;
    if (before.empty()) {
        const auto suffix = Number(after);
        if (!suffix) {
            return std::nullopt;
        }
        // For a suffix, `last` holds a byte count, not a position: "-500" gives 500. A lone "-"
        // has already failed, as Number refuses empty text.
        spec.last = *suffix;
        return spec;
    }
    const auto first = Number(before);
    if (!first) {
        return std::nullopt;
    }
    spec.first = *first;
    if (!after.empty()) {
        const auto last = Number(after);
        if (!last || *last < *first) {
            return std::nullopt;
        }
        spec.last = *last;
    }
    return spec;
}

bool IsBytesUnit(std::string_view unit) {
    constexpr std::string_view bytes = "bytes";
    return std::equal(unit.begin(), unit.end(), bytes.begin(), bytes.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

}  // namespace

ByteRange AnswerRange(std::string_view header, std::uint64_t size) {
    const std::size_t equals = header.find('=');
    if (equals == std::string_view::npos || !IsBytesUnit(Trim(header.substr(0, equals)))) {
        return {};
    }
    ByteRange unsatisfiable{ByteRange::Kind::Unsatisfiable};
    std::vector<Spec> specs;
    std::string_view set = header.substr(equals + 1);
    while (true) {
        const std::size_t comma = set.find(',');
        // Empty list elements are allowed and skipped.
        if (const std::string_view element = Trim(set.substr(0, comma)); !element.empty()) {
            const auto spec = ParseSpec(element);
            if (!spec) {
                return unsatisfiable;
            }
            // Tested before the push, so eight ranges pass and the ninth is refused.
            if (specs.size() == MAX_RANGES) {
                return unsatisfiable;
            }
            specs.push_back(*spec);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        set.remove_prefix(comma + 1);
    }
    if (specs.empty()) {
        return unsatisfiable;
    }
    if (specs.size() > 1) {
        return {};
    }
    const Spec& spec = specs.front();
    if (spec.first == NONE) {
        if (spec.last == 0 || size == 0) {
            return unsatisfiable;
        }
        // With a size of 1000, "-300" gives first 700 and length 300, while "-5000" is cut to
        // first 0 and length 1000.
        const std::uint64_t length = std::min(spec.last, size);
        return {ByteRange::Kind::Part, size - length, length};
    }
    // This also catches every start in an empty file, so `size - 1` below cannot wrap.
    if (spec.first >= size) {
        return unsatisfiable;
    }
    // An open end is NONE, so the minimum picks the last byte: "900-" of 1000 bytes gives last 999
    // and length 100.
    const std::uint64_t last = std::min(spec.last, size - 1);
    return {ByteRange::Kind::Part, spec.first, last - spec.first + 1};
}

std::string ContentRange(const ByteRange& range, std::uint64_t size) {
    if (range.kind == ByteRange::Kind::Part) {
        // The last position is inclusive, hence the - 1: first 700 and length 300 of 1000 bytes
        // give "bytes 700-999/1000".
        return "bytes " + std::to_string(range.first) + "-" +
               std::to_string(range.first + range.length - 1) + "/" + std::to_string(size);
    }
    return "bytes */" + std::to_string(size);
}

}  // namespace kiln::tools

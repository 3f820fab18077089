#include "core/version.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <limits>
#include <ostream>

#include "engine/errors.h"

namespace {

void RequireNonNegative(std::int32_t component) {
    if (component < 0) {
        throw engine::ArgumentError(
            fmt::format("version component must not be negative, got {0}", component));
    }
}

// The components of `text` (missing ones -1), or the reason it does not parse.
struct ParseResult {
    std::array<std::int32_t, 4> components{-1, -1, -1, -1};
    const char* error = nullptr;
};

ParseResult ParseComponents(std::string_view text) {
    ParseResult result;
    std::size_t count = 0;
    std::size_t pos = 0;
    while (true) {
        if (count == result.components.size()) {
            result.error = "more than four components";
            return result;
        }
        std::int64_t value = 0;
        const std::size_t begin = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            value = value * 10 + (text[pos] - '0');
            if (value > std::numeric_limits<std::int32_t>::max()) {
                result.error = "a component is larger than 2147483647";
                return result;
            }
            ++pos;
        }
        if (pos == begin) {
            result.error = "a component is not a non-negative decimal integer";
            return result;
        }
        result.components[count++] = static_cast<std::int32_t>(value);
        if (pos == text.size()) {
            break;
        }
        if (text[pos] != '.') {
            result.error = "a component is not a non-negative decimal integer";
            return result;
        }
        ++pos;
    }
    if (count < 2) {
        result.error = "fewer than two components";
    }
    return result;
}

}  // namespace

Version::Version(std::int32_t major, std::int32_t minor) : m_major(major), m_minor(minor) {
    RequireNonNegative(major);
    RequireNonNegative(minor);
}

Version::Version(std::int32_t major, std::int32_t minor, std::int32_t build)
    : Version(major, minor) {
    RequireNonNegative(build);
    m_build = build;
}

Version::Version(std::int32_t major, std::int32_t minor, std::int32_t build, std::int32_t revision)
    : Version(major, minor, build) {
    RequireNonNegative(revision);
    m_revision = revision;
}

Version Version::Parse(std::string_view text) {
    const ParseResult parsed = ParseComponents(text);
    if (parsed.error != nullptr) {
        throw engine::FormatError(
            fmt::format("invalid version \"{0}\": {1} (expected major.minor[.build[.revision]])",
                        text, parsed.error));
    }
    Version version;
    version.m_major = parsed.components[0];
    version.m_minor = parsed.components[1];
    version.m_build = parsed.components[2];
    version.m_revision = parsed.components[3];
    return version;
}

bool Version::TryParse(std::string_view text, Version& result) {
    const ParseResult parsed = ParseComponents(text);
    if (parsed.error != nullptr) {
        return false;
    }
    result.m_major = parsed.components[0];
    result.m_minor = parsed.components[1];
    result.m_build = parsed.components[2];
    result.m_revision = parsed.components[3];
    return true;
}

std::string Version::ToString() const {
    std::string text = fmt::format("{0}.{1}", m_major, m_minor);
    if (m_build >= 0) {
        text += fmt::format(".{0}", m_build);
        if (m_revision >= 0) {
            text += fmt::format(".{0}", m_revision);
        }
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const Version& version) {
    return out << version.ToString();
}

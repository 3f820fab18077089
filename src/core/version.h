#pragma once
// Version: a version number of two to four components, major.minor[.build[.revision]].
// Missing components read as -1 and compare lower than any present one, so 1.0.9 < 1.0.9.0 and
// 1.0.10 > 1.0.9.0.

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

class Version {
public:
    // 0.0
    Version() = default;
    // Components must not be negative (ArgumentError).
    Version(std::int32_t major, std::int32_t minor);
    Version(std::int32_t major, std::int32_t minor, std::int32_t build);
    Version(std::int32_t major, std::int32_t minor, std::int32_t build, std::int32_t revision);

    // Two to four dot-separated non-negative decimal integers, each fitting 32 bits, nothing
    // else (no signs, no spaces). Anything else raises FormatError naming the text.
    static Version Parse(std::string_view text);
    // Parse without the error: false, and `result` unchanged, when the text does not parse.
    static bool TryParse(std::string_view text, Version& result);

    std::int32_t Major() const { return m_major; }
    std::int32_t Minor() const { return m_minor; }
    std::int32_t Build() const { return m_build; }        // -1 when missing
    std::int32_t Revision() const { return m_revision; }  // -1 when missing

    // The components present: "1.2", "1.2.3", "1.2.3.4".
    std::string ToString() const;

    // Component by component, left to right; the member order makes the default comparison
    // exactly that, with -1 below every present component.
    auto operator<=>(const Version&) const = default;
    bool operator==(const Version&) const = default;

private:
    std::int32_t m_major = 0;
    std::int32_t m_minor = 0;
    std::int32_t m_build = -1;
    std::int32_t m_revision = -1;
};

std::ostream& operator<<(std::ostream& out, const Version& version);

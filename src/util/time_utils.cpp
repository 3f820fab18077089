/*
 * Converts between the system clock, Unix time stamps, broken-down local time and text. On the way
 * out, a count of milliseconds is split into local date fields, and a format string is then walked
 * run by run to write them. On the way in, a reader moves a cursor once over the text from left to
 * right and turns the fields into seconds without applying a time zone. Bad formats, unreadable
 * texts and times out of range raise engine errors.
 */
#include "util/time_utils.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <ctime>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "engine/errors.h"

namespace {

using Milliseconds = std::chrono::milliseconds;

constexpr std::array<const char*, 12> MONTHS = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
// Sunday comes first because tm_wday, the source of DayOfWeek, counts from Sunday as 0.
constexpr std::array<const char*, 7> DAYS = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
constexpr std::string_view GENERAL_FORMAT = "yyyy-MM-dd HH:mm:ss";
constexpr std::int64_t BEIJING_OFFSET = 8 * 3600;

std::int64_t NowMilliseconds() {
    return std::chrono::duration_cast<Milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Floor division: times before the epoch round towards the past.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    // C++ division truncates towards zero, so one is taken off when there is a remainder and the
    // signs differ: -1500 / 1000 gives -1 with remainder -500, corrected to -2.
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

std::tm LocalTm(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // The comparison catches a time_t too narrow for the value. localtime_r itself returns null
    // when the year does not fit into the int of tm_year, and it fills the caller's own tm, not a
    // shared one.
    if (static_cast<std::int64_t>(time) != seconds || localtime_r(&time, &local) == nullptr) {
        throw engine::ArgumentError("TimeUtils: the time " + std::to_string(seconds) +
                                    " s after the Unix epoch is out of range");
    }
    return local;
}

DateTime LocalDateTime(std::int64_t milliseconds) {
    const std::int64_t seconds = FloorDiv(milliseconds, 1000);
    const std::tm local = LocalTm(seconds);
    // struct tm counts years from 1900 and months and days of the year from 0, hence the
    // corrections. Because the seconds were floored, the millisecond part is always 0 to 999:
    // -1500 ms becomes second -2 and millisecond 500.
    return DateTime{local.tm_year + 1900,
                    local.tm_mon + 1,
                    local.tm_mday,
                    local.tm_hour,
                    local.tm_min,
                    local.tm_sec,
                    static_cast<int>(milliseconds - seconds * 1000),
                    local.tm_wday,
                    local.tm_yday + 1};
}

void AppendNumber(std::string& out, long long value, std::size_t width) {
    // The width is a minimum padded with zeros; a longer number is written in full.
    fmt::format_to(std::back_inserter(out), "{:0{}}", value, width);
}

// One token: `count` repetitions of `letter`.
void AppendToken(std::string& out, const DateTime& t, char letter, std::size_t count) {
    // Runs longer than two letters add no further zeros, so "HHH" writes the same as "HH".
    const auto numeric = [&](int value) { AppendNumber(out, value, count >= 2 ? 2 : 1); };
    switch (letter) {
        case 'y':
            // For the year 2005, "y" gives 5, "yy" gives 05, "yyyy" gives 2005 and "yyyyy" gives
            // 02005.
            if (count <= 2) {
                AppendNumber(out, t.Year % 100, count);
            } else {
                AppendNumber(out, t.Year, count);
            }
            return;
        case 'M':
            if (count >= 3) {
                const std::string_view name = MONTHS[static_cast<std::size_t>(t.Month - 1)];
                out += count == 3 ? name.substr(0, 3) : name;
            } else {
                numeric(t.Month);
            }
            return;
        case 'd':
            if (count >= 3) {
                const std::string_view name = DAYS[static_cast<std::size_t>(t.DayOfWeek)];
                out += count == 3 ? name.substr(0, 3) : name;
            } else {
                numeric(t.Day);
            }
            return;
        case 'H':
            numeric(t.Hour);
            return;
        case 'h':
            // On the twelve-hour clock hours 0 and 12 both read 12, and 13 reads 1.
            numeric(t.Hour % 12 == 0 ? 12 : t.Hour % 12);
            return;
        case 'm':
            numeric(t.Minute);
            return;
        case 's':
            numeric(t.Second);
            return;
        case 'f': {
            if (count > 7) {
                throw engine::FormatError("TimeUtils: more than seven 'f' in a time format");
            }
            // Three digits of milliseconds and four zeros make the seven digits that the limit
            // above allows. Digits are cut, not rounded: 7 ms gives "0070000", so "ff" writes 00
            // and "fff" writes 007.
            std::string digits = fmt::format("{:03}0000", t.Millisecond);
            out += std::string_view(digits).substr(0, count);
            return;
        }
        case 't':
            out += std::string_view(t.Hour < 12 ? "AM" : "PM").substr(0, count >= 2 ? 2 : 1);
            return;
        default:
            out.append(count, letter);
    }
}

// Must name the same letters as the cases of AppendToken. A letter missing here is copied as plain
// text and never reaches its case.
bool IsTokenLetter(char c) {
    return std::string_view("yMdHhmsft").find(c) != std::string_view::npos;
}

std::string Format(const DateTime& t, std::string_view format) {
    if (format.empty()) {
        format = GENERAL_FORMAT;
    }
    std::string out;
    // The loop header does not advance `i`, so each branch has to move it forward itself.
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i];
        if (c == '\'' || c == '"') {
            // Only the same kind of quote closes the section, so the other kind may stand inside
            // it. A backslash between quotes is ordinary text.
            const std::size_t close = format.find(c, i + 1);
            if (close == std::string_view::npos) {
                throw engine::FormatError("TimeUtils: unclosed quote in the time format \"" +
                                          std::string(format) + "\"");
            }
            out += format.substr(i + 1, close - i - 1);
            i = close + 1;
        } else if (c == '\\') {
            if (i + 1 == format.size()) {
                throw engine::FormatError("TimeUtils: the time format \"" + std::string(format) +
                                          "\" ends with a backslash");
            }
            out += format[i + 1];
            i += 2;
        } else if (IsTokenLetter(c)) {
            // When the run reaches the end of the format, the search returns npos and the minimum
            // turns that into the size. In "yyyy-MM" the first run ends at 4, the hyphen is
            // copied, and the second run ends at 7.
            const std::size_t end = std::min(format.find_first_not_of(c, i), format.size());
            AppendToken(out, t, c, end - i);
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// A reader of the accepted date and time texts.
class DateTimeText {
public:
    explicit DateTimeText(std::string_view text) : m_text(text) {}

    // Reads the text once and leaves the cursor at its end, so one object serves one call.
    std::int64_t Seconds() {
        Trim();
        const int year = Number(4, 4);
        // The first separator is remembered and demanded again after the month, so "2024-1/2" is
        // refused.
        const char separator = Peek();
        if (separator != '-' && separator != '/') {
            Fail();
        }
        ++m_at;
        const int month = Number(1, 2);
        Expect(separator);
        const int day = Number(1, 2);
        const std::chrono::year_month_day date{std::chrono::year(year),
                                               std::chrono::month(static_cast<unsigned>(month)),
                                               std::chrono::day(static_cast<unsigned>(day))};
        // Rejects what the digit counts let through, such as month 13 or 30 February.
        if (!date.ok()) {
            Fail();
        }
        // sys_days counts days from 1970-01-01, so "1970-01-02" gives 86400 and "1970-01-02
        // 00:01:30" gives 86490.
        std::int64_t seconds =
            static_cast<std::int64_t>(std::chrono::sys_days(date).time_since_epoch().count()) *
            86400;
        if (m_at < m_text.size()) {
            if (Peek() != ' ' && Peek() != 'T') {
                Fail();
            }
            ++m_at;
            seconds += Time();
        }
        // Anything left over is an error, including a zone suffix such as "Z".
        if (m_at != m_text.size()) {
            Fail();
        }
        return seconds;
    }

private:
    // HH:mm, HH:mm:ss or HH:mm:ss.f...; seconds of the day, the fraction rounded.
    std::int64_t Time() {
        const int hour = Number(1, 2);
        Expect(':');
        const int minute = Number(1, 2);
        int second = 0;
        bool roundUp = false;
        if (m_at < m_text.size() && Peek() == ':') {
            ++m_at;
            second = Number(1, 2);
            if (m_at < m_text.size() && Peek() == '.') {
                ++m_at;
                // The first fraction digit alone decides the rounding. It must be read before
                // Number moves the cursor past it.
                roundUp = Peek() >= '5';
                // The value is not needed; the call checks that one to seven digits follow and
                // steps over them.
                Number(1, 7);
            }
        }
        if (hour > 23 || minute > 59 || second > 59) {
            Fail();
        }
        // Rounding may carry into the next day: 23:59:59.5 gives 86400, which the caller's
        // addition handles without special care.
        return hour * 3600 + minute * 60 + second + (roundUp ? 1 : 0);
    }

    int Number(std::size_t minDigits, std::size_t maxDigits) {
        std::size_t end = m_at;
        while (end < m_text.size() && end - m_at < maxDigits &&
               std::isdigit(static_cast<unsigned char>(m_text[end]))) {
            ++end;
        }
        // A further digit after the allowed maximum is an error, so "123" is not read as the month
        // 12 with a 3 left over.
        if (end - m_at < minDigits ||
            (end < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[end])))) {
            Fail();
        }
        int value = 0;
        // The range holds one to seven digits here, so the conversion cannot fail or overflow an
        // int.
        std::from_chars(m_text.data() + m_at, m_text.data() + end, value);
        m_at = end;
        return value;
    }

    // Past the end it gives a NUL character, which equals none of the expected characters, so
    // callers can compare without checking the bounds first.
    char Peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }

    void Expect(char c) {
        if (Peek() != c) {
            Fail();
        }
        ++m_at;
    }

    // Has to run before anything is read, because shortening the front of the text later would
    // shift it under the cursor.
    void Trim() {
        const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)); };
        while (!m_text.empty() && space(m_text.front())) {
            m_text.remove_prefix(1);
        }
        while (!m_text.empty() && space(m_text.back())) {
            m_text.remove_suffix(1);
        }
    }

    [[noreturn]] void Fail() const {
        throw engine::FormatError("TimeUtils.GetTimeStampByStr: \"" + std::string(m_text) +
                                  "\" is not a date and time of the accepted forms");
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

}  // namespace

std::string DateTime::ToString(std::string_view format) const {
    return Format(*this, format);
}

std::int64_t TimeUtils::GetTimeStamp() {
    // The clock is read once so that the zone offset and the result belong to the same moment. The
    // offset is taken relative to UTC+8: in that zone the two cancel out and the plain Unix time
    // remains, while in UTC the result is 28800 lower.
    const std::int64_t now = NowMilliseconds();
    const std::tm local = LocalTm(FloorDiv(now, 1000));
    // Rounded to the nearest second, halves up.
    return FloorDiv(now + 500, 1000) + local.tm_gmtoff - BEIJING_OFFSET;
}

std::int64_t TimeUtils::GetUnixTime() {
    // Rounds down where GetTimeStamp rounds to the nearest second: at 1500 ms this gives 1 and the
    // other starts from 2.
    return FloorDiv(NowMilliseconds(), 1000);
}

std::string TimeUtils::GetTimeStr(std::int64_t timestamp, std::string_view format) {
    return Format(LocalDateTime(timestamp), format);
}

std::int64_t TimeUtils::GetTimeStampByStr(std::string_view data) {
    // The fields are taken as they stand, without the local offset that GetTimeStr applies, and
    // the result is in seconds, not milliseconds.
    return DateTimeText(data).Seconds();
}

DateTime TimeUtils::GetDateTime(std::int64_t timeStamp) {
    // Keeps the multiplication by 1000 below from overflowing. A value inside the limit can still
    // be refused later, when its year does not fit.
    constexpr std::int64_t LIMIT = std::numeric_limits<std::int64_t>::max() / 1000;
    if (timeStamp > LIMIT || timeStamp < -LIMIT) {
        throw engine::ArgumentError("TimeUtils.GetDateTime: the time stamp " +
                                    std::to_string(timeStamp) + " is out of range");
    }
    return LocalDateTime(timeStamp * 1000);
}

std::string TimeUtils::GetCurrentTime() {
    return Format(LocalDateTime(NowMilliseconds()), "HH:mm");
}

double TimeUtils::ZoneOffset() {
    // The offset in force right now, daylight saving included. Dividing as double keeps partial
    // hours: 19800 s gives 5.5.
    return static_cast<double>(LocalTm(GetUnixTime()).tm_gmtoff) / 3600.0;
}

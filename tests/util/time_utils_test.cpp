/*
 * Pins the behaviour of the time helpers: clock readings and their relation to the time zone,
 * formatting in local time, parsing of date texts, and the limits of the calendar. Tests built on
 * the fixture run once per zone, with TZ switched before the body and put back after it, so they
 * share process-wide state and must not overlap in one process. The plain tests fill in the fields
 * themselves or check results that hold in either zone.
 */
#include "util/time_utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "engine/errors.h"

namespace {

// Runs each test under the time zone of its parameter and restores the process's zone after.
class TimeUtilsTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("TZ")) {
            m_old = old;
        }
        setenv("TZ", GetParam(), 1);
        // Changing the variable alone need not reach the C library's cached zone data; tzset makes
        // it reread TZ.
        tzset();
    }
    void TearDown() override {
        if (m_old) {
            setenv("TZ", m_old->c_str(), 1);
        } else {
            // An unset TZ selects the system's default zone, which an empty value would not, so
            // the two cases stay apart.
            unsetenv("TZ");
        }
        tzset();
    }
    // The zone's offset from UTC in seconds.
    static std::int64_t Offset() { return std::string(GetParam()) == "UTC" ? 0 : 8 * 3600; }

private:
    // Holds a copy, because the pointer from getenv may go stale once setenv replaces the value;
    // empty means TZ was not set.
    std::optional<std::string> m_old;
};

// Offset() gives eight hours to every name except "UTC", so another zone here needs a change there
// too.
INSTANTIATE_TEST_SUITE_P(Zones, TimeUtilsTest, testing::Values("UTC", "Asia/Shanghai"));

// Under UTC the expected difference is 0 - 28800 = -28800; under Asia/Shanghai it is 28800 - 28800
// = 0.
TEST_P(TimeUtilsTest, TimeStampLeadsUnixTimeByTheOffsetLessEightHours) {
    const std::int64_t difference = TimeUtils::GetTimeStamp() - TimeUtils::GetUnixTime();
    // Up to rounding (and a second boundary between the two reads).
    EXPECT_GE(difference, Offset() - 28800);
    EXPECT_LE(difference, Offset() - 28800 + 2);
    EXPECT_DOUBLE_EQ(TimeUtils::ZoneOffset(), static_cast<double>(Offset()) / 3600.0);
}

TEST_P(TimeUtilsTest, TimeTextsAreLocal) {
    const std::string epoch = TimeUtils::GetTimeStr(0, "yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(epoch, Offset() == 0 ? "1970-01-01 00:00:00" : "1970-01-01 08:00:00");
    // One millisecond before the epoch must borrow from the previous second, giving .999 rather
    // than a negative fraction.
    EXPECT_EQ(TimeUtils::GetTimeStr(-1, "HH:mm:ss.fff"),
              Offset() == 0 ? "23:59:59.999" : "07:59:59.999");
    const DateTime date = TimeUtils::GetDateTime(0);
    EXPECT_EQ(date.Hour, Offset() / 3600);
    EXPECT_EQ(date.Year, 1970);
    EXPECT_EQ(date.DayOfWeek, 4);  // a Thursday
    const std::string now = TimeUtils::GetCurrentTime();
    // Stops the test on a wrong length, since the next line indexes into the text.
    ASSERT_EQ(now.size(), 5u) << now;
    EXPECT_TRUE(now[2] == ':' && now.substr(0, 2) < "24" && now.substr(3) < "60") << now;
}

// The same numbers are expected in both zones because texts are read as UTC. Local output
// therefore does not round-trip: "1970-01-01 08:00:00", printed for 0 in Shanghai, parses to
// 28800.
TEST_P(TimeUtilsTest, TextsToTimeStampsIgnoreTheZone) {
    struct Case {
        const char* text;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {"1999-12-31 23:59:59", 946684799},
        {"1999/12/31 23:59:59", 946684799},
        {"1999-12-31T23:59:59", 946684799},
        {"  1999-12-31 23:59:59\n", 946684799},
        {"2024-1-5 8:3:4", 1704441784},
        {"2024-01-05 08:03", 1704441784 - 4},
        {"2024-02-29", 1709251200 - 86400},
        {"2024/3/1", 1709251200},
        {"1969-12-31", -86400},
        {"1999-12-31 23:59:59.5", 946684800},  // halves round up
        {"1999-12-31 23:59:59.4999", 946684799},
        {"1970-01-01 00:00:00.0000001", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeUtils::GetTimeStampByStr(c.text), c.seconds) << c.text;
    }
    // Near misses of the accepted forms: zone suffixes, mixed separators, an hour without minutes,
    // a doubled inner space, an eighth fraction digit.
    const char* refused[] = {
        "",
        "1999-12-31 23:59:59Z",
        "1999-12-31 23:59:59+08:00",
        "1999-12/31",
        "99-12-31",
        "1999-13-01",
        "2023-02-29",
        "1999-12-31 24:00:00",
        "1999-12-31 23:60",
        "1999-12-31 23",
        "1999-12-31  23:59",
        "1999-012-31",
        "1999-12-31 23:59:59.",
        "1999-12-31 23:59:59.12345678",
        "31/12/1999",
        "tomorrow",
    };
    for (const char* text : refused) {
        EXPECT_THROW(TimeUtils::GetTimeStampByStr(text), engine::FormatError) << text;
    }
}

TEST(TimeFormatTest, TokensOfTheFormatLanguage) {
    // 2024-02-29 13:05:09.045, a Thursday, in whatever zone: the fields are given directly.
    DateTime t;
    t.Year = 2024;
    t.Month = 2;
    t.Day = 29;
    t.Hour = 13;
    t.Minute = 5;
    t.Second = 9;
    t.Millisecond = 45;
    t.DayOfWeek = 4;
    struct Case {
        const char* format;
        const char* text;
    };
    // Fractions are cut, not rounded: 45 ms is .0450000, so "f" gives 0 and "ff" gives 04. Quotes
    // and backslashes make token letters literal.
    const Case cases[] = {
        {"yyyy-MM-dd HH:mm:ss", "2024-02-29 13:05:09"},
        {"", "2024-02-29 13:05:09"},
        {"yy/M/d H:m:s", "24/2/29 13:5:9"},
        {"y yyy yyyyy", "24 2024 02024"},
        {"MMM MMMM ddd dddd", "Feb February Thu Thursday"},
        {"hh:mm tt|h t", "01:05 PM|1 P"},
        {"f ff fff ffff fffffff", "0 04 045 0450 0450000"},
        {"'yyyy' \"MM\" \\d HH'h'", "yyyy MM d 13h"},
        {"[HH]:mm!", "[13]:05!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t.ToString(c.format), c.text) << c.format;
    }
    // Midnight is hour 12 on the twelve-hour clock, not 00.
    t.Hour = 0;
    EXPECT_EQ(t.ToString("hh tt"), "12 AM");
    for (const char* bad : {"'open", "HH\\", "ffffffff"}) {
        EXPECT_THROW(t.ToString(bad), engine::FormatError) << bad;
    }
}

TEST(TimeFormatTest, TimesBeyondTheCalendarAreRefused) {
    // GetDateTime counts seconds, so this value lies some 292 billion years away, while GetTimeStr
    // below takes it as milliseconds and reaches a nine-digit year.
    EXPECT_THROW(TimeUtils::GetDateTime(std::numeric_limits<std::int64_t>::max()),
                 engine::ArgumentError);
    EXPECT_THROW(TimeUtils::GetDateTime(std::numeric_limits<std::int64_t>::min()),
                 engine::ArgumentError);
    // The widest time in milliseconds is still a date.
    EXPECT_EQ(TimeUtils::GetTimeStr(std::numeric_limits<std::int64_t>::max(), "yyyy").size(), 9u);
}

}  // namespace

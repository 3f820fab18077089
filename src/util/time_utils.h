#pragma once
// TimeUtils: time stamps and time texts on the device's clock and time zone (the TZ rules of
// the C library; a change of TZ takes effect at the next call).
//
// Format language of GetTimeStr and DateTime::ToString (the .NET custom date and time tokens
// scripts pass; a run of one letter is one token):
//   yyyy  year, at least 4 digits (yyy: at least 3)   yy  year modulo 100, 2 digits   y  1-2
//   MMMM  month name ("January")   MMM  its first three letters   MM  01-12   M  1-12
//   dddd  day name ("Monday")      ddd  its first three letters   dd  01-31   d  1-31
//   HH  00-23   H  0-23   hh  01-12   h  1-12   mm  00-59   m  0-59   ss  00-59   s  0-59
//   f to fffffff  tenths ... ten-millionths of the second (digits below milliseconds are 0)
//   tt  "AM" or "PM"   t  "A" or "P"
//   'text' or "text"  literal text   \c  the character c   anything else  itself
// An empty format is "yyyy-MM-dd HH:mm:ss"; an unclosed quote or a trailing backslash raises
// FormatError. Names are English, whatever the device's language.

#include <cstdint>
#include <string>
#include <string_view>

// A local date and time, as GetDateTime gives it.
struct DateTime {
    int Year = 1970;
    int Month = 1;   // 1-12
    int Day = 1;     // 1-31
    int Hour = 0;    // 0-23
    int Minute = 0;  // 0-59
    int Second = 0;  // 0-60 (a leap second, where the zone rules have one)
    int Millisecond = 0;
    int DayOfWeek = 4;  // 0 Sunday ... 6 Saturday
    int DayOfYear = 1;  // 1-366

    // The date and time in the format language above.
    std::string ToString(std::string_view format = {}) const;
};

class TimeUtils {
public:
    TimeUtils() = delete;

    // Seconds from 1970-01-01 08:00:00 to now, both read on the local clock, rounded to the
    // nearest second: the Unix time plus the local UTC offset minus 28800.
    static std::int64_t GetTimeStamp();
    // Unix time in whole seconds, rounded down.
    static std::int64_t GetUnixTime();
    // The local time `timestamp` milliseconds after the Unix epoch, in `format`. A time the C
    // library cannot represent raises ArgumentError.
    static std::string GetTimeStr(std::int64_t timestamp, std::string_view format);
    // `data` read as a date and time and counted in whole seconds from 1970-01-01 00:00:00 on
    // the same calendar, with no time-zone conversion. Accepted, with spaces around allowed:
    //   yyyy-MM-dd HH:mm:ss   yyyy/MM/dd HH:mm:ss   yyyy-MM-ddTHH:mm:ss   (also with "/" and "T")
    //   each with HH:mm only, or with a fraction ".f" to ".fffffff" after the seconds (rounded,
    //   halves up), and the date alone (yyyy-MM-dd, yyyy/MM/dd: midnight).
    // Month, day, hour, minute and second take one or two digits; the year four. Anything
    // else (other separators, a time-zone suffix, a day the month does not have, a time out
    // of range) raises FormatError naming the text.
    static std::int64_t GetTimeStampByStr(std::string_view data);
    // The local date and time `timeStamp` seconds after the Unix epoch.
    static DateTime GetDateTime(std::int64_t timeStamp);
    // The current local time as a short time text: "HH:mm".
    static std::string GetCurrentTime();
    // The local offset from UTC now, in hours (with fractions: 5.5 for India).
    static double ZoneOffset();
};

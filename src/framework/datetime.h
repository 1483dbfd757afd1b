#pragma once
// Calendar time to datetime_t: the count of 100-nanosecond intervals since
// 1601-01-01 00:00 UTC.

#include <cstdint>
#include <optional>
#include <string>

namespace oqa {

using datetime_t = std::uint64_t;

namespace datetime {

// A UTC calendar time. Fields are plain ints so that parsed input out of every range
// reaches the validation instead of wrapping.
struct CalendarTime {
    int year = 1601;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

inline constexpr int kMinYear = 1601;
inline constexpr int kMaxYear = 30827;
inline constexpr datetime_t kTicksPerMillisecond = 10'000;

// Valid when year is 1601..30827, month 1..12, day within the month (leap years counted),
// hour < 24, minute < 60, second < 60 and millisecond < 1000.
bool IsValid(const CalendarTime& time) noexcept;

// The conversion, or nullopt for an impossible time.
std::optional<datetime_t> TryToDatetime(const CalendarTime& time) noexcept;

// The conversion; an impossible time throws TimeSystemError (0x80000046, "Invalid
// argument") with the time in its message.
datetime_t ToDatetime(const CalendarTime& time);

// "YYYY-MM-DD hh:mm:ss.mmm", each field zero-padded to its width.
std::string FormatCalendarTime(const CalendarTime& time);

}  // namespace datetime
}  // namespace oqa

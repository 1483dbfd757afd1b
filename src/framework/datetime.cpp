/*
 * Converts a calendar time to ticks by validating it, counting whole days since 1601, adding the
 * time of day in milliseconds and scaling to 100-nanosecond units. ToDatetime wraps TryToDatetime
 * and turns its empty result into an exception.
 */
#include "framework/datetime.h"

#include <cstdio>

#include "framework/errors.h"
#include "framework/exception.h"

namespace oqa::datetime {
namespace {

// The error the platform's conversion reports for an impossible time.
constexpr std::uint32_t kInvalidParameterError = 87;

bool IsLeapYear(int year) noexcept {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) noexcept {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1601-01-01 to the date (proleptic Gregorian calendar).
std::int64_t DaysSinceEpoch(int year, int month, int day) noexcept {
    const std::int64_t y = year - 1601;
    // 1601 opens a 400-year leap cycle, so these divisions count exactly the leap days of the
    // years before this one. For 2000-03-01, y is 399 and gives 145635 + 99 - 3 + 0 = 145731;
    // January and February add 60, for 145791 days.
    std::int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; ++m)
        days += DaysInMonth(year, m);
    return days + day - 1;
}

}  // namespace

bool IsValid(const CalendarTime& time) noexcept {
    if (time.year < kMinYear || time.year > kMaxYear)
        return false;
    if (time.month < 1 || time.month > 12)
        return false;
    // The month must be checked before this, since DaysInMonth uses it as an array index.
    if (time.day < 1 || time.day > DaysInMonth(time.year, time.month))
        return false;
    return time.hour >= 0 && time.hour < 24 && time.minute >= 0 && time.minute < 60 &&
           time.second >= 0 && time.second < 60 && time.millisecond >= 0 && time.millisecond < 1000;
}

std::optional<datetime_t> TryToDatetime(const CalendarTime& time) noexcept {
    if (!IsValid(time))
        return std::nullopt;
    const std::int64_t seconds = DaysSinceEpoch(time.year, time.month, time.day) * 86'400 +
                                 time.hour * 3'600 + time.minute * 60 + time.second;
    const std::int64_t milliseconds = seconds * 1'000 + time.millisecond;
    // The year limit keeps the product within 64 bits.
    return static_cast<datetime_t>(milliseconds) * kTicksPerMillisecond;
}

datetime_t ToDatetime(const CalendarTime& time) {
    if (const std::optional<datetime_t> converted = TryToDatetime(time))
        return *converted;
    OQA_THROW(TimeSystemError, FormatCalendarTime(time),
              ResultFromWin32Error(kInvalidParameterError));
}

std::string FormatCalendarTime(const CalendarTime& time) {
    // Impossible times are formatted too, for the error message. Seven ints of up to 11
    // characters, six separators and the terminator need 84 bytes.
    char text[96];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second, time.millisecond);
    return text;
}

}  // namespace oqa::datetime

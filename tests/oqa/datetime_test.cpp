/*
 * Checks the conversion of calendar fields to a count of 100-nanosecond units since the start of
 * 1601, and the refusal of impossible dates and times. Refused values go through both entry
 * points: TryToDatetime must give an empty optional and ToDatetime must throw.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/datetime.h"
#include "framework/exception.h"

namespace fc::testing {
namespace {

using oqa::datetime::CalendarTime;

// One millisecond is 10'000 units. The year 1970 lies 11,644,473,600 seconds after 1601, and
// multiplying by 10,000,000 gives 116444736000000000. The last row is the end of year 30827, the
// final year accepted.
TEST(Datetime, ConvertsValidTimes) {
    struct Case {
        CalendarTime time;
        oqa::datetime_t expected;
    };
    const Case cases[] = {
        {{1601, 1, 1, 0, 0, 0, 0}, 0},
        {{1601, 1, 1, 0, 0, 0, 1}, 10'000},
        {{1970, 1, 1, 0, 0, 0, 0}, 116444736000000000},
        {{2000, 2, 29, 0, 0, 0, 0}, 125962560000000000},
        {{2020, 1, 2, 3, 4, 5, 0}, 132224078450000000},
        {{9999, 12, 31, 23, 59, 59, 999}, 2650467743999990000},
        {{30827, 12, 31, 23, 59, 59, 999}, 0x7FFF35F4F06C58F0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(oqa::datetime::ToDatetime(c.time), c.expected) << c.time.year;
}

TEST(Datetime, RefusesImpossibleTimesWithTheTimeInTheMessage) {
    struct Case {
        CalendarTime time;
        const char* text;
    };
    // The year 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2000 has
    // one. Field widths in the text are minimums: 1000 milliseconds print four digits and year
    // 30828 prints five.
    const Case cases[] = {
        {{2020, 13, 2, 3, 4, 5, 0}, "2020-13-02 03:04:05.000"},
        {{2021, 2, 29, 0, 0, 0, 0}, "2021-02-29 00:00:00.000"},
        {{1900, 2, 29, 0, 0, 0, 0}, "1900-02-29 00:00:00.000"},
        {{2020, 4, 31, 0, 0, 0, 0}, "2020-04-31 00:00:00.000"},
        {{2020, 1, 0, 0, 0, 0, 0}, "2020-01-00 00:00:00.000"},
        {{1600, 12, 31, 0, 0, 0, 0}, "1600-12-31 00:00:00.000"},
        {{30828, 1, 1, 0, 0, 0, 0}, "30828-01-01 00:00:00.000"},
        {{2020, 1, 1, 24, 0, 0, 0}, "2020-01-01 24:00:00.000"},
        {{2020, 1, 1, 0, 60, 0, 0}, "2020-01-01 00:60:00.000"},
        {{2020, 1, 1, 0, 0, 60, 0}, "2020-01-01 00:00:60.000"},
        {{2020, 1, 1, 0, 0, 0, 1000}, "2020-01-01 00:00:00.1000"},
        {{2020, 1, 1, -1, 0, 0, 0}, "2020-01-01 -1:00:00.000"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(oqa::datetime::TryToDatetime(c.time).has_value()) << c.text;
        try {
            oqa::datetime::ToDatetime(c.time);
            ADD_FAILURE() << "no throw for " << c.text;
        } catch (const oqa::datetime::TimeSystemError& e) {
            EXPECT_EQ(e.Message(),
                      std::string("Cannot convert system time to file time: ") + c.text);
            EXPECT_EQ(oqa::ResultFromProperties(e), oqa::eInvalidArgument);
        }
    }
}

}  // namespace
}  // namespace fc::testing

#include <gtest/gtest.h>

#include "oqa/datetime.h"
#include "oqa/exception.h"
#include "oqa/text.h"

namespace fc::testing {
namespace {

TEST(Utf, RoundTripsAllPlanes) {
    const std::string utf8 = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    const std::u16string utf16 = u"a\u00e9\u20ac\U0001F600";
    EXPECT_EQ(oqa::Utf8ToUtf16(utf8), utf16);
    EXPECT_EQ(oqa::Utf16ToUtf8(utf16), utf8);
}

TEST(Utf, StrictConversionsRefuseMalformedInput) {
    const char* const badUtf8[] = {
        "\xc0\xaf",          // overlong
        "\xed\xa0\x80",      // encoded surrogate
        "\xf4\x90\x80\x80",  // above U+10FFFF
        "\xe2\x82",          // truncated
        "\x80",              // stray continuation
        "\xff",
    };
    for (const char* text : badUtf8) {
        EXPECT_FALSE(oqa::Utf8ToUtf16(text).has_value()) << text;
        EXPECT_THROW(oqa::Utf8ToUtf16OrThrow(text), oqa::CheckResultFailedException);
    }
    const std::u16string loneHigh(1, char16_t{0xD800});
    const std::u16string loneLow = u"x" + std::u16string(1, char16_t{0xDC00});
    EXPECT_FALSE(oqa::Utf16ToUtf8(loneHigh).has_value());
    EXPECT_FALSE(oqa::Utf16ToUtf8(loneLow).has_value());
    EXPECT_EQ(oqa::Utf16ToUtf8Lossy(loneLow), "x\xef\xbf\xbd");
}

using oqa::datetime::CalendarTime;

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

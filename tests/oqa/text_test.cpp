/*
 * Pins the conversions between UTF-8 and UTF-16: the strict ones give an empty optional for
 * malformed input, the throwing one raises for the same bytes, and the lossy one replaces what it
 * cannot convert.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/exception.h"
#include "framework/text.h"

namespace fc::testing {
namespace {

TEST(Utf, RoundTripsAllPlanes) {
    // One character for each UTF-8 length, 1+2+3+4 = 10 bytes; the last needs a surrogate pair, so
    // UTF-16 has 5 units.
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
    // U+FFFD replaces only the lone unit.
    EXPECT_EQ(oqa::Utf16ToUtf8Lossy(loneLow), "x\xef\xbf\xbd");
}

}  // namespace
}  // namespace fc::testing

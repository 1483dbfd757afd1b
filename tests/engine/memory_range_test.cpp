/*
 * Feeds DecodeUtf8Range tables of byte strings and compares the UTF-16 text it returns, or the
 * result code carried by what it throws. The cases pin a lenient decoder: a bad lead byte, a cut
 * sequence or a code point beyond the last one is refused, while overlong forms and encoded
 * surrogates pass.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/storage/memory_range.h"
#include "oqa/result.h"
#include "support/thrown_result.h"

namespace fc::testing {
namespace {

using namespace fc::storage;  // the code under test

TEST(StorageUtf8Test, DecodesWhatItAccepts) {
    // The last case works out as (0x03 << 6) | (0x29 & 0x3F) = 0xE9: the low six bits are taken
    // without a look at the top two.
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string text;
    } const cases[] = {
        {"empty", "", u""},
        {"ascii", "a.exe", u"a.exe"},
        {"two bytes", "\xC3\xA9", u"\u00E9"},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        {"four bytes become a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"overlong form passes", "\xC0\x80", std::u16string(1, u'\0')},
        {"encoded surrogate passes", "\xED\xA0\x80", std::u16string(1, char16_t(0xD800))},
        {"continuation bytes are not checked", "\xC3\x29", u"\u00E9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeUtf8Range(c.bytes), c.text);
    }
}

TEST(StorageUtf8Test, RefusesWhatItCannotDecode) {
    // F4 90 80 80 comes to 0x110000, one past the last code point.
    struct Case {
        const char* name;
        std::string bytes;
    } const cases[] = {
        {"continuation byte as lead", "a\x80"},
        {"five-byte lead", "\xF8\x88\x80\x80\x80"},
        {"0xFF", "\xFF"},
        {"sequence cut off", "ab\xE2\x82"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ThrownResult([&] { DecodeUtf8Range(c.bytes); }), oqa::eInvalidArgument);
    }
}

}  // namespace
}  // namespace fc::testing

/*
 * Checks the reading of a package's index file and the two pieces it relies on, the parser of
 * version dates and the table of aliases. Those two are tested directly, and IndexFileTest then
 * runs whole XML files through ReadIndexFile. Its helper Read writes the file, collects names,
 * version and aliases, and turns an exception into a result code, so that a test can compare
 * values and failures in the same way. Trace lines are checked where the result alone doesn't show
 * what happened.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/datetime.h"
#include "framework/errors.h"
#include "framework/text.h"
#include "package/aliases_storage.h"
#include "package/index_file_reader.h"
#include "package/package_version.h"
#include "support/test_host.h"
#include "values/lexical_cast.h"

namespace fc::testing {
namespace {

using fc::storage::AliasesStorage;
using fc::storage::ParsePackageVersion;

constexpr std::uint64_t kTicksPerSecond = 10'000'000;

// The last value is 0, so the result falls on a whole second and a test adds any fraction itself.
std::uint64_t Ticks(int year, int month, int day, int hour, int minute, int second) {
    return oqa::datetime::ToDatetime({year, month, day, hour, minute, second, 0});
}

TEST(PackageVersion, FieldsAndFraction) {
    const std::uint64_t base = Ticks(2020, 1, 2, 3, 4, 5);
    struct Case {
        const char* text;
        std::uint64_t releaseDate;
    };
    // The fraction is added as a plain integer, not scaled by its number of digits: ".5" adds 5
    // units and ".1234567" adds 1234567, while ".-3" takes 3 away. Fields need no leading zeros,
    // and text after the sixth field does no harm. The year 1601 case gives 0 because counting
    // starts there.
    const Case cases[] = {
        {"2020-01-02T03:04:05Z", base},
        {"2020-01-02T03:04:05.0Z", base},
        {"2020-01-02T03:04:05", base},  // the trailing Z is not needed to count 6 fields
        {"2020-01-02T03:04:05.0000001Z", base + 1},
        {"2020-01-02T03:04:05.5Z", base + 5},  // the fraction counts 100-ns units as written
        {"2020-01-02T03:04:05.1234567Z", base + 1234567},
        {"2020-01-02T03:04:05.-3Z", base - 3},
        {"2020-1-2T3:4:5Z", base},
        {" 2020- 01-+02T03:04:05Z", base},  // %d skips white space and takes a sign
        {"2020-01-02T03:04:05Zjunk", base},
        {"2020-01-02T03:04:05.99999999999Z", base},  // a fraction beyond 32 bits is no field
        {"1601-01-01T00:00:00Z", 0},
        {"2020-02-29T00:00:00Z", Ticks(2020, 2, 29, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParsePackageVersion(c.text), c.releaseDate) << c.text;
    }
    // Ties the unit to real time: one second is ten million units, so the "+ 1" above stands for
    // 100 ns.
    EXPECT_EQ(Ticks(2020, 1, 2, 3, 4, 6) - base, kTicksPerSecond);
}

// Six fields are required. "2020/01/02T03:04:05Z" yields only the year, as the first separator
// doesn't match, and "2020-01-02T03:04" yields five. An overlong year or a leading "x" stops the
// reading before the first field.
TEST(PackageVersion, TooFewFieldsAreBasesCorrupted) {
    for (const char* text : {"2020-01-02", "", "2020-01-02T03:04", "2020/01/02T03:04:05Z",
                             "99999999999-01-02T03:04:05Z", "x2020-01-02T03:04:05Z"}) {
        try {
            ParsePackageVersion(text);
            ADD_FAILURE() << text;
        } catch (const oqa::ResultCodeException& e) {
            EXPECT_EQ(e.Result(), oqa::eBasesCorrupted) << text;
        }
    }
}

// These texts have all six fields, so they pass the count and fail only when the date is
// converted. 2021 has no 29 February, whereas the same day in 2020 is accepted above, and the last
// case lies one second before the earliest date that can be represented.
TEST(PackageVersion, AnImpossibleDateIsATimeError) {
    struct Case {
        const char* text;
        const char* formatted;
    };
    const Case cases[] = {
        {"2020-13-02T03:04:05Z", "2020-13-02 03:04:05.000"},
        {"2021-02-29T00:00:00Z", "2021-02-29 00:00:00.000"},
        {"2020-01-32T00:00:00Z", "2020-01-32 00:00:00.000"},
        {"2020-01-02T24:00:00Z", "2020-01-02 24:00:00.000"},
        {"1600-12-31T23:59:59Z", "1600-12-31 23:59:59.000"},
    };
    for (const Case& c : cases) {
        try {
            ParsePackageVersion(c.text);
            ADD_FAILURE() << c.text;
        } catch (const oqa::datetime::TimeSystemError& e) {
            // The message repeats the fields as they were read, without normalising them, so month
            // 13 or hour 24 stays visible.
            EXPECT_EQ(e.Message(),
                      std::string("Cannot convert system time to file time: ") + c.formatted);
        }
    }
}

TEST(AliasesStorage, NamesAreExactBytesAndUnique) {
    AliasesStorage aliases;
    aliases.Add("Flag", 1);
    aliases.Add("flag", 2);
    aliases.Add(" Flag", 3);
    EXPECT_EQ(aliases.Find("Flag"), 1u);
    EXPECT_EQ(aliases.Find("flag"), 2u);
    EXPECT_EQ(aliases.Find(" Flag"), 3u);
    // An unknown name gives an empty optional, not 0, so an alias whose value is 0 can be told
    // from a missing one.
    EXPECT_EQ(aliases.Find("FLAG"), std::nullopt);
    try {
        aliases.Add("Flag", 9);
        ADD_FAILURE();
    } catch (const oqa::ResultCodeException& e) {
        EXPECT_EQ(e.Result(), oqa::eUnexpected);
        EXPECT_EQ(e.Message(), "Unexpected dupplicate of alias");
    }
    // The refused Add must leave the first value in place.
    EXPECT_EQ(aliases.Find("Flag"), 1u);
}

// ReadIndexFile fills these members by reference. After a failure only the result is meaningful to
// the tests, since the others may hold whatever was read before the error.
struct IndexResult {
    oqa::result_t result = oqa::sOk;
    std::vector<std::u16string> names;
    fc::BasesVersion version;
    AliasesStorage aliases;
};

class IndexFileTest : public ::testing::Test {
protected:
    // Writes the file before each reading, so a call with the same name replaces the earlier
    // content. Because of this and the catch, the case of an absent file has to call ReadIndexFile
    // directly.
    IndexResult Read(const std::string& xml, std::u16string_view name = u"index.xml") {
        host.WriteFile(oqa::Utf16ToUtf8Lossy(name), xml);
        IndexResult out;
        try {
            fc::storage::ReadIndexFile(host.Locator(), storage.Get(), name, host.ParserFactory(),
                                       out.names, out.version, out.aliases);
        } catch (...) {
            out.result = oqa::ResultFromCurrentException(nullptr);
        }
        return out;
    }

    TestHost host;
    oqa::Ptr<oqa::IDataStorage> storage = host.OpenStorage();
};

// Neither the root's name nor the nesting matters, and unknown attributes are ignored. A file
// linked twice is listed twice, and character references are decoded before the name is stored.
TEST_F(IndexFileTest, LinksAtAnyDepthInDocumentOrder) {
    const IndexResult r = Read(R"(<Anything>
        <Link file="one.xml"/>
        <Group><Deeper><Link file="two.xms" other="ignored"/></Deeper></Group>
        <Link file="one.xml"/>
        <Link file="d&#xE9;j&#xE0;.xml"/>
        <Description/>
      </Anything>)");
    ASSERT_EQ(r.result, oqa::sOk);
    EXPECT_EQ(r.names, (std::vector<std::u16string>{u"one.xml", u"two.xms", u"one.xml",
                                                    u"d\u00e9j\u00e0.xml"}));
    // A missing version is no error: the reading succeeds, the date stays 0, and only the trace
    // reports it.
    EXPECT_EQ(r.version.releaseDate, 0u);
    EXPECT_TRUE(host.Traced().Contains(
        300, "Failed getting bases version failed for index file: index.xml"));
    EXPECT_TRUE(host.Traced().Contains(
        700,
        "Package contains 4 files with categories: one.xml, two.xms, one.xml, d\u00e9j\u00e0.xml"));
    EXPECT_TRUE(
        host.Traced().Contains(700, "Open file categorizer package. Index file: index.xml"));
}

// The third Description has no PackageVersion and must not reset the value set by the second. That
// one ends in .0000001, which adds exactly one unit to the whole second. Having no links at all is
// accepted as well.
TEST_F(IndexFileTest, TheLastPackageVersionWins) {
    const IndexResult r = Read(R"(<Root>
        <Description PackageVersion="2019-01-01T00:00:00Z"/>
        <Description PackageVersion="2020-01-02T03:04:05.0000001Z"/>
        <Description/>
      </Root>)",
                               u"index.xms");
    ASSERT_EQ(r.result, oqa::sOk);
    EXPECT_EQ(r.version.releaseDate, Ticks(2020, 1, 2, 3, 4, 5) + 1);
    EXPECT_TRUE(host.Traced().Contains(
        700, "Bases version: " + std::to_string(Ticks(2020, 1, 2, 3, 4, 5) + 1)));
    EXPECT_TRUE(host.Traced().Contains(700, "Package contains 0 files with categories: "));
}

TEST_F(IndexFileTest, AliasValues) {
    struct Case {
        const char* value;
        oqa::result_t result;
        std::uint32_t number;
    };
    // The prefix selects the base, so "012" is octal, 1 * 8 + 2 = 10, just like "0xA". White space
    // is skipped in front but refused at the end. 4294967295 is the largest 32-bit value, and one
    // more is an error instead of wrapping to 0; a minus sign is refused too.
    const Case cases[] = {
        {"10", oqa::sOk, 10},
        {"0xA", oqa::sOk, 10},
        {"0XA", oqa::sOk, 10},
        {"012", oqa::sOk, 10},
        {" 10", oqa::sOk, 10},
        {"+10", oqa::sOk, 10},
        {"4294967295", oqa::sOk, 4294967295u},
        {"10 ", oqa::eUnexpected, 0},
        {"", oqa::eUnexpected, 0},
        {"-1", oqa::eUnexpected, 0},
        {"4294967296", oqa::eUnexpected, 0},
        {"abc", oqa::eUnexpected, 0},
    };
    for (const Case& c : cases) {
        host.Traced().Clear();
        const IndexResult r =
            Read(std::string("<Index><Alias Name=\"A\" Value=\"") + c.value + "\"/></Index>");
        EXPECT_EQ(r.result, c.result) << c.value;
        if (c.result == oqa::sOk) {
            // Find returns an optional, so a missing alias fails this comparison as well.
            EXPECT_EQ(r.aliases.Find("A"), c.number) << c.value;
        } else {
            EXPECT_TRUE(
                host.Traced().Contains(300, "StartElement failed! Xml element: name: 'Alias'"))
                << c.value;
        }
    }
}

TEST_F(IndexFileTest, EachFailureStopsTheReading) {
    struct Case {
        const char* name;
        const char* xml;
        oqa::result_t result;
    };
    // The link case shows that attribute names are case-sensitive: "File" is not "file". The two
    // version cases fail in different ways: missing fields give eBasesCorrupted, while an
    // impossible date gives eInvalidArgument.
    const Case cases[] = {
        {"duplicate alias", R"(<I><Alias Name="x" Value="1"/><Alias Name="x" Value="2"/></I>)",
         oqa::eUnexpected},
        {"alias without Name", R"(<I><Alias Value="1"/></I>)", oqa::eUnexpected},
        {"alias without Value", R"(<I><Alias Name="x"/></I>)", oqa::eUnexpected},
        {"link without file", R"(<I><Link File="a.xml"/></I>)", oqa::eUnexpected},
        {"package version without time", R"(<I><Description PackageVersion="2020-01-02"/></I>)",
         oqa::eBasesCorrupted},
        {"impossible package version",
         R"(<I><Description PackageVersion="2020-13-02T03:04:05Z"/></I>)", oqa::eInvalidArgument},
        {"malformed XML", R"(<I><Link file="a.xml"></I>)", oqa::eUnspecified},
    };
    for (const Case& c : cases) {
        const IndexResult r = Read(c.xml);
        // For malformed XML any failure code will do, and the code in its table row is not
        // compared.
        if (std::string_view(c.name) == "malformed XML") {
            EXPECT_TRUE(OQA_FAILED(r.result)) << c.name;
        } else {
            EXPECT_EQ(r.result, c.result) << c.name;
        }
    }
    // The trace is not cleared between these cases, so this line may come from any of the alias
    // failures at the start of the table.
    EXPECT_TRUE(host.Traced().Contains(
        300, "StartElement failed! Xml element: name: 'Alias', position: ["));
    IndexResult missing;
    EXPECT_THROW(fc::storage::ReadIndexFile(host.Locator(), storage.Get(), u"absent.xml",
                                            host.ParserFactory(), missing.names, missing.version,
                                            missing.aliases),
                 oqa::CheckResultFailedException);
}

}  // namespace
}  // namespace fc::testing

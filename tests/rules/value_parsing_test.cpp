/*
 * Pins the tables and parsers that turn names and text into typed values: fields, operations,
 * numbers with aliases, value lists and versions. The larger tests run rows of input and expected
 * result in a loop and label each row, so a failure names its input. The rows fix the exact edges,
 * such as letter case, blanks, overflow and leftover text, so changed behaviour shows up as a
 * failing row. Refused input is checked by exception type, result code or message.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/text.h"
#include "rules/fields.h"
#include "support/thrown_result.h"
#include "values/lexical_cast.h"
#include "values/value_parsing.h"

namespace fc::testing {
namespace {

TEST(FieldTable, NamesKindsAndIds) {
    struct Case {
        const char* name;
        fc::ValueKind kind;
        fc::FieldId id;
    };
    // The rows stand in the order of the real table, because the loop compares by index. A field
    // added there needs its row at the same position here.
    const Case cases[] = {
        {"Vendor.Name", fc::ValueKind::String, 0},
        {"Product.Name", fc::ValueKind::String, 1},
        {"File.Name", fc::ValueKind::String, 3},
        {"File.Path", fc::ValueKind::String, 4},
        {"Certificate.Issuer", fc::ValueKind::String, 7},
        {"Certificate.Thumbprint", fc::ValueKind::String, 5},
        {"Certificate.PublicKey", fc::ValueKind::String, 6},
        {"Certificate.Serial", fc::ValueKind::String, 8},
        {"Certificate.Subject", fc::ValueKind::String, 11},
        {"MD5", fc::ValueKind::String, 2},
        {"Hash", fc::ValueKind::String, 2},
        {"Package.Name", fc::ValueKind::String, 9},
        {"MarketCategory", fc::ValueKind::String, 10},
        {"Product.Version", fc::ValueKind::Version, 0},
        {"File.Version", fc::ValueKind::Version, 1},
        {"Os.Version", fc::ValueKind::Version, 2},
        {"Signature.Flags", fc::ValueKind::Number, 0},
        {"File.RepStatus", fc::ValueKind::Number, 1},
        {"File.Format", fc::ValueKind::Number, 2},
        {"File.Md5Hash", fc::ValueKind::String, 12},
        {"File.Sha256Hash", fc::ValueKind::String, 13},
        {"Domain", fc::ValueKind::Number, 3},
    };
    // Has to stop the test on a mismatch, since the loop indexes the real table with the positions
    // of these rows.
    ASSERT_EQ(fc::FieldTable().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(fc::FieldTable()[i].name, cases[i].name);
        const fc::FieldDescriptor* field = fc::FindField(cases[i].name);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->kind, cases[i].kind);
        EXPECT_EQ(field->id, cases[i].id);
    }
    // Names must match exactly: a different case, a trailing blank, an empty name or a mere prefix
    // finds nothing.
    for (const char* unknown : {"file.name", "File.Name ", "", "Certificate"})
        EXPECT_EQ(fc::FindField(unknown), nullptr) << unknown;
    // Where FindField answers null, RequireField throws. It is called twice because ThrownResult
    // yields only the code, while the message has to be read from the exception.
    EXPECT_EQ(ThrownResult([] { fc::RequireField("Size"); }), oqa::eUnexpected);
    try {
        fc::RequireField("Size");
    } catch (const oqa::ResultCodeException& e) {
        EXPECT_EQ(e.Message(), "Unsupported file info field in expression");
    }
}

TEST(FieldTable, EqualOnlyFieldsAreTheHashesAndCertificateKeys) {
    std::vector<fc::FieldId> equalOnly;
    // The scan runs past 13, the highest String id in the field table, so unused ids are shown to
    // be outside the set too. The function gets no kind, so its answer fits String fields only: as
    // a Number, id 2 is File.Format.
    for (fc::FieldId id = 0; id < 20; ++id)
        if (fc::IsEqualOnlyField(id))
            equalOnly.push_back(id);
    EXPECT_EQ(equalOnly, (std::vector<fc::FieldId>{2, 5, 6, 8, 12, 13}));
}

// FlagSet and FlagNotSet are second names for the All forms, so 18 names lead to 16 codes.
TEST(OperationTable, NamesAndCodes) {
    const std::map<std::string, fc::OperationCode> expected = {
        {"Equal", fc::OperationCode::Equal},
        {"NotEqual", fc::OperationCode::NotEqual},
        {"Like", fc::OperationCode::Like},
        {"Contains", fc::OperationCode::Contains},
        {"BeginsWith", fc::OperationCode::BeginsWith},
        {"EndsWith", fc::OperationCode::EndsWith},
        {"Greater", fc::OperationCode::Greater},
        {"GreaterOrEqual", fc::OperationCode::GreaterOrEqual},
        {"Less", fc::OperationCode::Less},
        {"LessOrEqual", fc::OperationCode::LessOrEqual},
        {"In", fc::OperationCode::In},
        {"NotIn", fc::OperationCode::NotIn},
        {"FlagSet", fc::OperationCode::FlagSetAll},
        {"FlagSetAll", fc::OperationCode::FlagSetAll},
        {"FlagNotSet", fc::OperationCode::FlagNotSetAll},
        {"FlagNotSetAll", fc::OperationCode::FlagNotSetAll},
        {"FlagSetAny", fc::OperationCode::FlagSetAny},
        {"FlagNotSetAny", fc::OperationCode::FlagNotSetAny},
    };
    // Equal sizes, together with finding each expected name, show that the table holds no other
    // name. Its order is left open, unlike that of the fields.
    EXPECT_EQ(fc::OperationTable().size(), expected.size());
    for (const auto& [name, code] : expected) {
        const fc::OperationDescriptor* operation = fc::FindOperation(name);
        ASSERT_NE(operation, nullptr) << name;
        EXPECT_EQ(operation->code, code) << name;
    }
    EXPECT_EQ(fc::FindOperation("equal"), nullptr);
    EXPECT_EQ(fc::FindOperation("And"), nullptr);
}

// nullopt: refused with BadLexicalCastException; the string is the expected details.
struct LexicalCase {
    const char* name;
    std::string text;
    std::optional<std::uint32_t> value;
    // Stays empty where the input is refused without a message from stoul.
    const char* details = "";
};

TEST(LexicalCastToUInt32, AcceptsTheStandardFormsAndRefusesTheRest) {
    // The base follows the prefix: "012" is octal, 1 * 8 + 2 = 10, and in "08" the 8 is no octal
    // digit and is left over, which refuses the text. Blanks are skipped in front but not accepted
    // behind. A minus is refused, although stoul itself would wrap -1 to a huge value. 4294967296
    // is one above the largest 32-bit value and must give the same details as a number above 64
    // bits. The row with the NUL passes its length, 3, because a plain literal would end at the
    // NUL.
    const LexicalCase cases[] = {
        {"decimal", "10", 10},
        {"hexadecimal", "0xA", 10},
        {"upper hex prefix", "0X10", 16},
        {"octal", "012", 10},
        {"zero", "0", 0},
        {"leading blank", " 10", 10},
        {"leading tab and plus", "\t+7", 7},
        {"largest", "4294967295", 4294967295u},
        {"largest in hex", "0xFFFFFFFF", 4294967295u},
        {"empty", "", std::nullopt},
        {"minus", "-1", std::nullopt},
        {"minus after blank", " -1", std::nullopt},
        {"trailing blank", "10 ", std::nullopt},
        {"trailing letters", "12abc", std::nullopt},
        {"bare hex prefix", "0x", std::nullopt},
        {"octal with 8", "08", std::nullopt},
        {"embedded NUL",
         std::string("1\0"
                     "2",
                     3),
         std::nullopt},
        {"letters", "abc", std::nullopt, "invalid stoul argument"},
        {"blank only", " ", std::nullopt, "invalid stoul argument"},
        {"plus only", "+", std::nullopt, "invalid stoul argument"},
        {"above 32 bits", "4294967296", std::nullopt, "stoul argument out of range"},
        {"above 64 bits", "99999999999999999999999", std::nullopt, "stoul argument out of range"},
    };
    for (const LexicalCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value) {
            EXPECT_EQ(fc::LexicalCastToUInt32(c.text), *c.value);
            continue;
        }
        try {
            fc::LexicalCastToUInt32(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const fc::detail::BadLexicalCastException& e) {
            // The text is joined as a std::string, so the row with the NUL keeps all three bytes
            // in the expected message.
            EXPECT_EQ(e.Message(),
                      " Bad lexical cast from : '" + c.text + "'. details: " + c.details);
            EXPECT_EQ(e.Result(), oqa::eUnexpected);
        }
    }
}

TEST(ParseNumberValue, AliasesWinOverNumbersAndMatchTheWholeTextExactly) {
    // The transparent std::less<> lets find take the string_view without building a std::string.
    const std::map<std::string, std::uint32_t, std::less<>> aliases = {
        {"Flag", 1}, {"flag", 2}, {"5", 7}};
    const fc::AliasLookup lookup = [&](std::string_view name) -> std::optional<std::uint32_t> {
        const auto found = aliases.find(name);
        return found == aliases.end() ? std::nullopt : std::optional(found->second);
    };
    EXPECT_EQ(fc::ParseNumberValue("Flag", lookup), 1u);
    EXPECT_EQ(fc::ParseNumberValue("flag", lookup), 2u);
    // The lookup comes before the number: "5" is an alias and gives 7, while "6" has none and is
    // read as 6. A null lookup means no aliases. " Flag" is not trimmed for the lookup, so it goes
    // on to the number cast and is refused there.
    EXPECT_EQ(fc::ParseNumberValue("5", lookup), 7u);
    EXPECT_EQ(fc::ParseNumberValue("6", lookup), 6u);
    EXPECT_EQ(fc::ParseNumberValue("0x10", nullptr), 16u);
    EXPECT_THROW(fc::ParseNumberValue(" Flag", lookup), fc::detail::BadLexicalCastException);
    EXPECT_THROW(fc::ParseNumberValue("Flag", nullptr), fc::detail::BadLexicalCastException);
}

TEST(SplitValueList, SplitsAtRunsOfDelimitersAndTrims) {
    struct Case {
        const char* name;
        std::string text;
        std::string delimiters;
        std::vector<std::string_view> tokens;
    };
    // A run of delimiters splits once, so "1,,2" gives two tokens, but a delimiter at either end
    // leaves an empty token there. Empty text gives one empty token, not an empty list. Without
    // delimiters the whole text is one token, still trimmed. Trimming takes off blanks, CR, LF,
    // tab, BEL, backspace and vertical tab, but not form feed.
    const Case cases[] = {
        {"plain", "1,2,3", ",", {"1", "2", "3"}},
        {"run of delimiters", "1,,2", ",", {"1", "2"}},
        {"blanks around", " 1 , 2 ,3 ", ",", {"1", "2", "3"}},
        {"leading delimiter", ",1", ",", {"", "1"}},
        {"trailing delimiter", "1,2,", ",", {"1", "2", ""}},
        {"empty text", "", ",", {""}},
        {"other bytes are no delimiters", "1;2,3", ",", {"1;2", "3"}},
        {"custom set", "1;2|3", ";|", {"1", "2", "3"}},
        {"empty set", " 1,2 ", "", {"1,2"}},
        {"trim set", "\r\n\t\x07\x08\x0B a \r\n\t\x07\x08\x0B", ",", {"a"}},
        {"form feed is kept", "\fa\f", ",", {"\fa\f"}},
        {"only blanks", "  ", ",", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tokens are compared as string views, so the text is a named string that outlives the
        // comparison and not a temporary.
        EXPECT_EQ(fc::SplitValueList(c.text, c.delimiters), c.tokens);
    }
}

TEST(ParseVersion, ReadsUpToFourNumbersAndKeepsTheTail) {
    struct Case {
        std::string text;
        std::array<std::uint32_t, 4> components;
        std::u16string tail;
    };
    // Text before and between numbers is skipped: "v1.2" gives 1 and 2, and in "1.2 (build 5)" the
    // 5 becomes the third number. Missing numbers are 0. At most one separator is dropped before
    // the tail, so "1.2.3.4. x" leaves " x" with its blank, and ";x" keeps its semicolon. A number
    // above 32 bits ends the reading: after a 1 it goes into the tail, but as the very first
    // number it leaves the tail empty, as "abc" does.
    const Case cases[] = {
        {"1.2.3.4", {1, 2, 3, 4}, u""},
        {"1,2,3,4", {1, 2, 3, 4}, u""},
        {"1 2 3 4", {1, 2, 3, 4}, u""},
        {"1.2", {1, 2, 0, 0}, u""},
        {"v1.2", {1, 2, 0, 0}, u""},
        {"1a.2", {1, 2, 0, 0}, u""},
        {"1..2", {1, 2, 0, 0}, u""},
        {" 1.2", {1, 2, 0, 0}, u""},
        {"1.2 (build 5)", {1, 2, 5, 0}, u""},
        {"1.2 beta", {1, 2, 0, 0}, u"beta"},
        {"1.2beta", {1, 2, 0, 0}, u"beta"},
        {"1.2.3.4.5", {1, 2, 3, 4}, u"5"},
        {"1.2.3.4. x", {1, 2, 3, 4}, u" x"},
        {"1.2;x", {1, 2, 0, 0}, u";x"},
        {"1.99999999999", {1, 0, 0, 0}, u"99999999999"},
        {"4294967295.0", {4294967295u, 0, 0, 0}, u""},
        {"0001.0002", {1, 2, 0, 0}, u""},
        {"abc", {0, 0, 0, 0}, u""},
        {"", {0, 0, 0, 0}, u""},
        {"4294967296.1", {0, 0, 0, 0}, u""},
        {"\xd9\xa1.2", {2, 0, 0, 0}, u""},  // ARABIC-INDIC DIGIT ONE is no digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const fc::VersionValue version = fc::ParseVersion(c.text);
        EXPECT_EQ(version.components, c.components);
        EXPECT_EQ(version.tail, c.tail);
        // The whole input is kept as text, so parts that reach neither the numbers nor the tail
        // can still be read there.
        EXPECT_EQ(version.text, oqa::Utf8ToUtf16(c.text).value());
    }
    try {
        // The byte 0xFF cannot occur in UTF-8, so the string is refused as a whole and not read as
        // version 1.
        fc::ParseVersion("1.\xff");
        ADD_FAILURE() << "invalid UTF-8 accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid input version string");
    }
}

}  // namespace
}  // namespace fc::testing

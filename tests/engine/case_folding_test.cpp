/*
 * Checks Unicode case folding of UTF-16 text. One test sweeps the code points and compares the
 * number of mappings with fixed totals, which finds additions and losses but not wrong targets.
 * The parameterized examples supply exact results for chosen mappings and for malformed
 * surrogates. The last tests cover equality after folding and the overload that writes into a
 * caller's string.
 */
#include "engine/case_folding/case_folding.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace fc::testing {
namespace {

// Expects a code point up to 0x10FFFF. Above 0xFFFF it builds a surrogate pair: 0x10400 less
// 0x10000 is 0x400, whose upper bits give 0xD801 and lower ten bits 0xDC00.
std::u16string Encode(char32_t cp) {
    if (cp < 0x10000)
        return std::u16string(1, static_cast<char16_t>(cp));
    cp -= 0x10000;
    return {static_cast<char16_t>(0xD800 | (cp >> 10)),
            static_cast<char16_t>(0xDC00 | (cp & 0x3FF))};
}

// Counts a high surrogate and the unit after it as one, without checking that the second is a low
// surrogate. A high surrogate at the end counts by itself.
std::size_t CountCodePoints(const std::u16string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i, ++count) {
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size())
            ++i;
    }
    return count;
}

// Walks every code point through the public function, so the ASCII shortcut and the table
// are checked together against the counts of Unicode 11.0's CaseFolding.txt (C and F).
TEST(CaseFoldingTest, FoldsExactlyTheUnicode11FullMappings) {
    std::size_t mapped = 0;
    std::size_t toSeveral = 0;
    std::size_t supplementary = 0;
    std::u16string folded;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // A lone surrogate folds to U+FFFD, as the examples below expect, so these 2048 values
        // would be counted as mappings and spoil the totals.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const std::u16string source = Encode(cp);
        fc::FoldCase(source, folded);
        if (folded == source)
            continue;
        ++mapped;
        // Code points are counted rather than units, because a single supplementary character
        // already takes two units.
        if (CountCodePoints(folded) > 1)
            ++toSeveral;
        if (cp >= 0x10000)
            ++supplementary;
        // Folding is idempotent.
        EXPECT_EQ(fc::FoldCase(folded), folded) << std::hex << unsigned(cp);
    }
    EXPECT_EQ(mapped, 1480u);
    EXPECT_EQ(toSeveral, 104u);
    EXPECT_GT(supplementary, 0u);
}

// Inside this namespace the plain name FoldCase means this struct, which is why the tests call the
// function as fc::FoldCase.
struct FoldCase {
    const char* name;
    std::u16string input;
    std::u16string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes.
void PrintTo(const FoldCase& c, std::ostream* os) {
    *os << c.name;
}

class CaseFoldingExamplesTest : public ::testing::TestWithParam<FoldCase> {};

TEST_P(CaseFoldingExamplesTest, Folds) {
    EXPECT_EQ(fc::FoldCase(GetParam().input), GetParam().expected);
}

// The signs in the Ascii case sit right beside the letter ranges: '@' before 'A', '[' after 'Z',
// '`' before 'a' and '{' after 'z'. A range check that is off by one would change one of them.
INSTANTIATE_TEST_SUITE_P(
    Examples, CaseFoldingExamplesTest,
    ::testing::Values(
        FoldCase{"Empty", u"", u""}, FoldCase{"Ascii", u"Setup.EXE @[`{", u"setup.exe @[`{"},
        FoldCase{"SharpS", u"Stra\u00DFe", u"strasse"}, FoldCase{"CapitalSharpS", u"\u1E9E", u"ss"},
        FoldCase{"CapitalIWithDotAbove", u"\u0130", u"i\u0307"},
        FoldCase{"KelvinSign", u"\u212A", u"k"},
        FoldCase{"TurkicMappingsLeftOut", u"I\u0131", u"i\u0131"},
        FoldCase{"FinalSigma", u"\u03A3\u03C2", u"\u03C3\u03C3"},
        FoldCase{"ThreeCodePoints", u"\u0390", u"\u03B9\u0308\u0301"},
        FoldCase{"GreekWithYpogegrammeni", u"\u1F88", u"\u1F00\u03B9"},
        FoldCase{"Ligature", u"\uFB03", u"ffi"},
        FoldCase{"CherokeeFoldsToUppercase", u"\uAB70\u13F8", u"\u13A0\u13F0"},
        FoldCase{"GeorgianMtavruliOfUnicode11", u"\u1C90", u"\u10D0"},
        FoldCase{"LaterAdditionsStay", u"\uA7C4\u2C2F", u"\uA7C4\u2C2F"},
        FoldCase{"DeseretSurrogatePair", u"\U00010400", u"\U00010428"},
        FoldCase{"AdlamLastMapping", u"\U0001E921", u"\U0001E943"},
        FoldCase{"LoneHighSurrogateAtEnd", std::u16string(u"ab") + char16_t(0xD801), u"ab\uFFFD"},
        FoldCase{"LoneLowSurrogateAtEnd", std::u16string(1, char16_t(0xDC00)), u"\uFFFD"},
        // A surrogate unit swallows the unit after it, whatever that is: 0xD801 'A' gives
        // U+10441 (DESERET SMALL LETTER ...), which is not folded further.
        FoldCase{"SurrogateCombinesWithAnyUnit", std::u16string{char16_t(0xD801), u'A', u'B'},
                 std::u16string{char16_t(0xD801), char16_t(0xDC41), u'b'}},
        // 0xD801 0xD800: a high surrogate as the second unit, giving U+10400, which folds.
        FoldCase{"TwoHighSurrogatesCombine", std::u16string{char16_t(0xD801), char16_t(0xD800)},
                 u"\U00010428"}),
    [](const ::testing::TestParamInfo<FoldCase>& info) { return info.param.name; });

TEST(CaseFoldingTest, EqualAfterFoldingWhereCaseInsensitiveMatchingExpectsIt) {
    EXPECT_EQ(fc::FoldCase(u"Setup.EXE"), fc::FoldCase(u"setup.exe"));
    EXPECT_EQ(fc::FoldCase(u"STRA\u00DFE"), fc::FoldCase(u"STRASSE"));
    EXPECT_EQ(fc::FoldCase(u"\u212Aelvin"), fc::FoldCase(u"KELVIN"));
}

TEST(CaseFoldingTest, ReplacesTheOutputAndKeepsItsCapacity) {
    // The old content is longer than the result, so leftover units would show, and an unchanged
    // data pointer proves that the buffer was reused.
    std::u16string out(64, u'x');
    const std::size_t capacity = out.capacity();
    const char16_t* data = out.data();
    fc::FoldCase(u"ABC", out);
    EXPECT_EQ(out, u"abc");
    EXPECT_EQ(out.capacity(), capacity);
    EXPECT_EQ(out.data(), data);
}

}  // namespace
}  // namespace fc::testing

// The image evaluator against the match visitor: every rule of one compiled image is
// evaluated both ways (the visitor on the expression objects made back from the image) for
// a set of files, and the answers must agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/cache/categories_writer.h"
#include "engine/cache_fixtures.h"
#include "engine/image/category_image.h"
#include "engine/image/image_evaluator.h"
#include "engine/image/image_expressions.h"
#include "engine/match/match_visitor.h"
#include "framework/interface_lookup.h"
#include "framework/object_model.h"
#include "oqa/result.h"
#include "support/expression_text.h"
#include "support/thrown_result.h"

namespace fc::testing {
namespace {

constexpr std::uint32_t kName = string_field::FileName;
constexpr std::uint32_t kVendor = string_field::VendorName;

VersionValue Version(std::array<std::uint32_t, 4> components, std::u16string tail,
                     std::u16string text) {
    VersionValue v;
    v.components = components;
    v.tail = std::move(tail);
    v.text = std::move(text);
    return v;
}

// 300 file names, "setup.exe" and "b.exe" among them.
std::vector<std::u16string> LongList() {
    std::vector<std::u16string> names = {u"setup.exe", u"B.EXE"};
    for (int i = 0; i < 298; ++i)
        names.push_back(u"tool" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                        std::u16string(1, static_cast<char16_t>(u'a' + i / 26)) + u".exe");
    return names;
}

class ImageEvaluatorTest : public ::testing::Test {
protected:
    // One category per expression, each expression its only rule.
    void Compile(const std::vector<Ptr<IExpression>>& expressions) {
        std::vector<CachedCategoryRecord> records;
        for (const auto& expression : expressions) {
            CachedCategoryRecord record;
            record.rules.push_back({1, expression});
            records.push_back(std::move(record));
        }
        m_image = image::DecodeCategoryImage(detail::EncodeCategoryRecords(records), nullptr);
    }

    // The visitor's answer for the rule as made back from the image, or its failure code.
    std::pair<oqa::result_t, bool> ByVisitor(const image::Rule& rule, const FileInfoRecord& file) {
        const Ptr<IExpression> expression =
            image::MakeExpression(m_image, rule.root, *m_build.CategoryFactory());
        const auto visitor = oqa::MakeObject<MatchVisitor>(nullptr, file);
        const oqa::result_t rc = expression->Apply(visitor.Get());
        return {rc, rc == oqa::sOk && visitor->Result()};
    }
    std::pair<oqa::result_t, bool> ByImage(const image::Rule& rule, const FileInfoRecord& file) {
        bool result = false;
        const oqa::result_t rc =
            ThrownResult([&] { result = image::ImageEvaluator<>(m_image, file).Holds(rule); });
        return {rc, rc == oqa::sOk && result};
    }

    Builder m_build;
    image::CategoryImage m_image;
};

TEST_F(ImageEvaluatorTest, AgreesWithTheMatchVisitor) {
    const auto& b = m_build;
    const CategoryId listed = Id(7);
    const auto name = [&](std::uint32_t op, std::u16string value) {
        return b.String(op, kName, value);
    };
    const std::vector<std::u16string> many = {u"a.exe",     u"B.EXE", u"c.exe",          u"a.exe",
                                              u"Ärger.exe", u"",      u"d\U0001F600.exe"};
    Compile({
        name(0, u"Setup.EXE"),
        name(1, u"setup.exe"),
        name(2, u"*.EXE"),
        name(2, u"s?tup.*"),
        name(3, u""),
        name(3, u"TUP"),
        name(4, u"SET"),
        name(5, u".exe"),
        name(5, u"\U0001F600.exe"),
        name(3, u"ÄRGER"),
        name(2, u"?\U0001F600*"),
        b.InList(kName, many),
        b.InList(kName, many, true),
        b.InList(kVendor, {}),
        b.InList(kVendor, {u"ACME", u"Initech"}),
        b.And(b.InList(kName, many), b.InList(kVendor, {u"acme"})),
        b.Version(7, version_field::FileVersion, Version({1, 2, 0, 0}, u"", u"1.2")),
        b.Version(6, version_field::FileVersion, Version({1, 2, 3, 0}, u"rc", u"1.2.3rc")),
        b.Version(0, version_field::ProductVersion, Version({0, 0, 0, 0}, u"", u"")),
        b.Version(3, version_field::FileVersion, Version({0, 0, 0, 0}, u"", u"BETA")),
        b.Version(9, version_field::OsVersion, Version({10, 0, 0, 0}, u"", u"10")),
        b.Number(2, number_field::SignatureFlags, 6),
        b.Number(4, number_field::SignatureFlags, 6),
        b.Number(5, number_field::SignatureFlags, 0),
        b.Number(0, 9, 0),  // an unknown number field is the domain
        b.Category(listed),
        b.FileFlag(),
        b.Not(b.FileFlag()),
        b.Or(b.FileFlag(), name(0, u"setup.exe")),
        b.AndN({b.FileFlag(), name(5, u".exe"), b.Number(0, number_field::SignatureFlags, 2)}),
        b.OrN({b.Not(b.FileFlag()), b.Category(listed), b.InList(kVendor, {u"initech"})}),
        b.AndN({b.OrN({b.FileFlag(), b.Not(b.Category(listed))}),
                b.Not(b.AndN({name(4, u"setup"), b.Number(1, number_field::FileFormat, 3)}))}),
        // Failures at match time: unknown operation codes and version field ids (the last
        // one reached only past a true left operand).
        name(9, u"x"),
        b.Version(10, version_field::FileVersion, Version({}, u"", u"")),
        b.Version(0, 3, Version({}, u"", u"")),
        b.Number(6, number_field::FileFormat, 1),
        b.And(b.FileFlag(), name(42, u"x")),
        // Values stored before, whole and as a prefix, under other operations and fields.
        name(0, u"setup"),
        b.String(1, kVendor, u"setup.exe"),
        b.String(3, kVendor, u"ACME"),
        // A list too long for 16-bit table slots.
        b.InList(kName, LongList()),
    });

    std::vector<FileInfoRecord> files;
    for (const auto& [fileName, vendor, flags, flag] :
         std::vector<std::tuple<std::u16string, std::u16string, std::uint32_t, bool>>{
             {u"SETUP.exe", u"Acme", 2, false},
             {u"setup.exe", u"INITECH", 6, true},
             {u"b.exe", u"", 0, true},
             {u"ärger.EXE", u"acme", 4, false},
             {u"", u"other", 0xFFFFFFFF, false},
             {u"D\U0001F600.EXE", u"Initech", 1, true},
             // Lone surrogates in the file's texts.
             {u"\xD83D.exe", u"acme\xDE00", 0, false},
             {u"\xDE00\xD83D\U0001F600.exe", u"\xD83D", 0, false},
         }) {
        FileInfo5 info;
        info.fileName = fileName;
        info.vendorName = vendor;
        info.signatureFlags = flags;
        info.fileFlag = flag ? 1 : 0;
        info.fileVersion =
            Version({1, fileName.size() % 3 == 0 ? 2u : 1u, 3, 0}, u"rc", u"1.2.3rc");
        info.osVersion = Version({10, 0, 0, 0}, u"", u"10");
        if (flag)
            info.categoryIds = {Id(1), listed};
        files.emplace_back(info);
    }

    const auto rules = m_image.Rules();
    ASSERT_EQ(rules.size(), 41u);
    for (std::size_t r = 0; r < rules.size(); ++r) {
        for (std::size_t f = 0; f < files.size(); ++f) {
            SCOPED_TRACE("rule " + std::to_string(r) + ", file " + std::to_string(f));
            const auto expected = ByVisitor(rules[r], files[f]);
            EXPECT_EQ(ByImage(rules[r], files[f]), expected);
            if (r >= 32 && r < 36) {
                EXPECT_EQ(expected.first, oqa::eInvalidArgument);
            }
        }
    }
}

// The observer sees each node decided, operands before their node, and nothing beyond the
// operand that decides.
TEST_F(ImageEvaluatorTest, TheObserverSeesTheShortCircuit) {
    const auto& b = m_build;
    Compile({b.AndN({b.FileFlag(), b.Number(0, 0, 1), b.Not(b.FileFlag())})});
    std::vector<std::pair<std::uint32_t, bool>> seen;
    const auto observe = [&](std::uint32_t node, bool result) { seen.emplace_back(node, result); };
    const FileInfoRecord none;
    image::ImageEvaluator evaluator(m_image, none, observe);
    EXPECT_FALSE(evaluator.Holds(m_image.Rules()[0]));
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, bool>>{{1, false}, {0, false}}));
}

// An observer with Enter is told each node before it is decided: the events nest as the
// evaluation does, and stop where it stops.
TEST_F(ImageEvaluatorTest, AnObserverThatEntersSeesEveryNodeOpenAndClose) {
    const auto& b = m_build;
    Compile({b.Or(b.Not(b.FileFlag()), b.FileFlag())});
    struct Nesting {
        std::vector<std::string>* events;
        void Enter(std::uint32_t node) { events->push_back("+" + std::to_string(node)); }
        void operator()(std::uint32_t node, bool result) {
            events->push_back("-" + std::to_string(node) + (result ? "T" : "F"));
        }
    };
    std::vector<std::string> events;
    const FileInfoRecord none;
    image::ImageEvaluator<Nesting> evaluator(m_image, none, Nesting{&events});
    EXPECT_TRUE(evaluator.Holds(m_image.Rules()[0]));
    EXPECT_EQ(events, (std::vector<std::string>{"+0", "+1", "+2", "-2F", "-1T", "-0T"}));
}

}  // namespace
}  // namespace fc::testing

namespace fc::testing {
namespace {

// Only a hand-made file stores a lone surrogate (as its own three-byte sequence): it still
// compares unit by unit, so "a" and a lone high surrogate begin "a" and a surrogate pair.
TEST_F(ImageEvaluatorTest, AValueWithALoneSurrogateComparesUnits) {
    std::vector<CachedCategoryRecord> records(1);
    for (const std::uint32_t operation : {0u, 3u, 4u, 5u})
        records[0].rules.push_back({1, m_build.String(operation, kName, u"a\u0800")});
    std::vector<std::uint8_t> bytes = detail::EncodeCategoryRecords(records);
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
        if (bytes[i] == 0xE0 && bytes[i + 1] == 0xA0 && bytes[i + 2] == 0x80)
            bytes[i] = 0xED;  // U+0800 becomes the lone surrogate U+D800
    }
    m_image = image::DecodeCategoryImage(bytes, nullptr);

    FileInfo info;
    info.fileName = u"a\U00010000";  // a, then the pair D800 DC00
    const FileInfoRecord file(info);
    const std::vector<bool> expected = {false, true, true, false};
    for (std::size_t r = 0; r < expected.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(ByImage(m_image.Rules()[r], file), ByVisitor(m_image.Rules()[r], file));
        EXPECT_EQ(ByImage(m_image.Rules()[r], file).second, expected[r]);
    }
}

// Equal values of string operations are kept once, looked up some values after they are
// read: every value, repeated near and far, among values that are not ASCII and empty
// ones, comes back as stored, and equal ones share one place.
TEST_F(ImageEvaluatorTest, EqualValuesAreKeptOnceAndComeBackAsStored) {
    const std::vector<std::u16string> values = {
        u"setup.exe",   u"",           u"caf\u00e9", u"a",
        u"\U0001F600x", u"vendor inc", u"setup.ex",  u"setup.exe2"};
    std::vector<Ptr<IExpression>> expressions;
    for (std::size_t i = 0; i < 60; ++i) {
        // Runs of one value, then strides through all of them.
        const std::u16string& value = values[i < 20 ? i / 10 : (i * 5) % values.size()];
        expressions.push_back(m_build.String(0, kName, value));
    }
    expressions.push_back(
        m_build.AndN({m_build.String(0, kName, values[0]), m_build.String(0, kVendor, values[5])}));
    Compile(expressions);

    const auto rules = m_image.Rules();
    ASSERT_EQ(rules.size(), expressions.size());
    std::vector<std::pair<std::string_view, std::uint32_t>> places;
    for (std::size_t r = 0; r < rules.size(); ++r) {
        SCOPED_TRACE(r);
        const Ptr<IExpression> made =
            image::MakeExpression(m_image, rules[r].root, *m_build.CategoryFactory());
        EXPECT_EQ(ExpressionText(made.Get()), ExpressionText(expressions[r].Get()));
    }
    for (const image::Node& node : m_image.Nodes()) {
        if (node.kind != detail::CacheTag::StringOperation || node.extra == 0)
            continue;
        places.emplace_back(m_image.Bytes({node.a, node.extra}), node.a);
    }
    for (const auto& [bytes, place] : places) {
        for (const auto& [otherBytes, otherPlace] : places)
            EXPECT_EQ(bytes == otherBytes, place == otherPlace) << bytes << " / " << otherBytes;
    }
}

// Operation codes and field ids of any size are kept as stored, including those that do
// not fit a node (held beside the nodes): objects made back from the image hand them back,
// and the evaluator refuses the unknown ones as the visitor does.
TEST_F(ImageEvaluatorTest, CodesOfAnySizeSurviveTheImage) {
    const auto& b = m_build;
    const VersionValue v = Version({1, 0, 0, 0}, u"", u"1");
    const std::vector<Ptr<IExpression>> expressions = {
        b.String(0xFFFE, kName, u"x"),
        b.String(0xFFFF, kName, u"x"),
        b.String(0x12345, kVendor, u"x"),
        b.Version(0xFFFFFFFF, version_field::FileVersion, v),
        b.Version(1, 0x10000, v),
        b.Version(0x10000, 0xFFFF, v),
        b.Number(0, 0xFFFF, 7),  // an unknown number field is the domain
        b.Number(0x80000000, number_field::FileFormat, 1),
        b.Number(1, 0xFFFFFFFF, 0),
        // A code that fits between two that do not.
        b.AndN({b.Number(0x20000, 0x30000, 1), b.Number(4, number_field::SignatureFlags, 1),
                b.Version(0xFFFF, 0xFFFE, v)}),
    };
    Compile(expressions);
    FileInfo5 info;
    info.fileName = u"x";
    info.signatureFlags = 1;
    info.fileVersion = v;
    const FileInfoRecord file(info);
    const auto rules = m_image.Rules();
    ASSERT_EQ(rules.size(), expressions.size());
    for (std::size_t r = 0; r < rules.size(); ++r) {
        SCOPED_TRACE(r);
        const Ptr<IExpression> made =
            image::MakeExpression(m_image, rules[r].root, *m_build.CategoryFactory());
        EXPECT_EQ(ExpressionText(made.Get()), ExpressionText(expressions[r].Get()));
        EXPECT_EQ(ByImage(rules[r], file), ByVisitor(rules[r], file));
    }
    EXPECT_EQ(ByImage(rules[6], file), std::make_pair(oqa::sOk, false));
    EXPECT_EQ(ByImage(rules[8], file), std::make_pair(oqa::sOk, true));
}

// A list of hex digests is kept as the bytes they spell only when every member is the same
// even number of lowercase digits (as writers store them); any other list stays text. Either
// way the list matches as the visitor does and its objects hand back the members as stored.
TEST_F(ImageEvaluatorTest, HexListsMatchAndHandBackTheirMembersAsStored) {
    constexpr std::uint32_t kSha = string_field::FileSha256Hash;
    const std::string sha = "0123456789abcdef00ff11ee22dd33cc44bb55aa6699887766554433221100fe";
    const struct {
        const char* what;
        std::vector<std::string> stored;  // the members' bytes in the file
        bool digests;
    } cases[] = {
        {"lowercase digits", {"00ff", "a1b2", "9c0d"}, true},
        {"one 64-digit member", {sha}, true},
        {"an upper-case member", {"00FF", "a1b2"}, false},
        {"a mixed-case member", {"00fF", "a1b2"}, false},
        {"odd length", {"abc", "def"}, false},
        {"lengths that differ", {"00ff", "a1b2c3"}, false},
        {"a member that is no hex", {"00ff", "zz11"}, false},
        {"an empty member", {""}, false},
        {"digits with a delimiter", {"00:ff", "a1:b2"}, false},
        {"a long member with one letter past f",
         {sha, "0123456789abcdef00ff11ee22dd33cc44bb55aa66998877665544332211zzfe"},
         false},
    };
    const std::vector<std::u16string> texts = {
        u"00ff", u"00FF", u"A1B2", u"a1b2c3", u"abc", u"zz11", u"", u"00f", u"00ff ", u"0x00ff",
        u"00:ff", u"9C0D",
        // 64 digits (upper case folds), a last digit that differs, 62 digits, a non-digit.
        u"0123456789ABCDEF00FF11EE22DD33CC44BB55AA6699887766554433221100FE",
        u"0123456789abcdef00ff11ee22dd33cc44bb55aa6699887766554433221100ff",
        u"0123456789abcdef00ff11ee22dd33cc44bb55aa6699887766554433221100",
        u"012g456789abcdef00ff11ee22dd33cc44bb55aa6699887766554433221100fe"};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The writer folds: the members are written lowercase, then set to their stored bytes.
        std::vector<std::u16string> members;
        for (const std::string& member : c.stored) {
            std::u16string folded;
            for (const char ch : member)
                folded.push_back(static_cast<char16_t>(std::tolower(ch)));
            members.push_back(folded);
        }
        std::vector<CachedCategoryRecord> records(1);
        records[0].rules.push_back({1, m_build.InList(kSha, members)});
        records[0].rules.push_back({2, m_build.InList(kSha, members, true)});
        std::vector<std::uint8_t> bytes = detail::EncodeCategoryRecords(records);
        for (const std::string& member : c.stored) {
            std::string folded = member;
            for (char& ch : folded)
                ch = static_cast<char>(std::tolower(ch));
            for (std::size_t i = 0; i + member.size() <= bytes.size() && !member.empty(); ++i) {
                if (std::equal(folded.begin(), folded.end(), bytes.begin() + i))
                    std::copy(member.begin(), member.end(), bytes.begin() + i);
            }
        }
        m_image = image::DecodeCategoryImage(bytes, nullptr);

        for (const image::ListEntry& list : m_image.Lists())
            EXPECT_EQ(list.Digests(), c.digests);
        std::vector<std::u16string> stored;
        for (const std::string& member : c.stored)
            stored.emplace_back(member.begin(), member.end());
        std::sort(stored.begin(), stored.end());
        const auto rules = m_image.Rules();
        ASSERT_EQ(rules.size(), 2u);  // In, then NotIn
        for (std::size_t r = 0; r < rules.size(); ++r) {
            const Ptr<IExpression> made =
                image::MakeExpression(m_image, rules[r].root, *m_build.CategoryFactory());
            std::vector<std::u16string> values;
            if (r == 0) {
                ASSERT_EQ(
                    oqa::query_interface_cast<IInListExpression>(made.Get())->GetValues(&values),
                    oqa::sOk);
            } else {
                ASSERT_EQ(
                    oqa::query_interface_cast<INotInListExpression>(made.Get())->GetValues(&values),
                    oqa::sOk);
            }
            std::sort(values.begin(), values.end());
            EXPECT_EQ(values, stored);
        }
        for (const std::u16string& text : texts) {
            FileInfo5 info;
            info.sha256Hash = text;
            const FileInfoRecord file(info);
            for (const image::Rule& rule : m_image.Rules()) {
                SCOPED_TRACE(std::string(text.begin(), text.end()));
                EXPECT_EQ(ByImage(rule, file), ByVisitor(rule, file));
            }
        }
    }
    // Upper-case text matches a member written in lowercase; a stored upper-case member
    // matches nothing (texts are folded before they are compared).
    FileInfo5 info;
    info.sha256Hash = u"00FF";
    const FileInfoRecord file(info);
    Compile({m_build.InList(kSha, {u"00FF", u"a1b2"})});
    EXPECT_TRUE(m_image.Lists()[0].Digests());
    EXPECT_EQ(ByImage(m_image.Rules()[0], file), std::make_pair(oqa::sOk, true));
}

}  // namespace
}  // namespace fc::testing

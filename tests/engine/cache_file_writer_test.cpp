/*
 * Checks the cache file format byte by byte: categories and rules are built in memory, written by
 * WriteCacheFile into a scratch directory, read back, and compared at offsets worked out by hand.
 * The fixture's Write does that round trip, and WriteOneCategory also follows the first category's
 * offset to its rule list. Links in the file are absolute offsets, so a change in the size of one
 * field moves the expected numbers after it. Other tests compare two ways of producing the same
 * data, check string encoding directly, or expect a thrown result code for input that is refused.
 */
#include <gtest/gtest.h>

#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

#include "engine/cache/cache_buffer.h"
#include "engine/cache/cache_file.h"
#include "engine/cache/cache_string.h"
#include "engine/cache_fixtures.h"
#include "engine/case_folding/case_folding.h"
#include "oqa/result.h"
#include "rules/arena_walk.h"
#include "rules/category_id_source.h"
#include "rules/fields.h"
#include "rules/rule_builder.h"
#include "rules/rule_objects.h"
#include "support/recording_tracer.h"
#include "support/scratch_directory.h"
#include "support/thrown_result.h"

namespace fc::testing {
namespace {

constexpr std::uint32_t kFileName = string_field::FileName;

class CacheLayoutTest : public ::testing::Test {
protected:
    // Writes `categories` and returns the file's bytes.
    std::vector<std::uint8_t> Write(std::vector<Ptr<ICategory>> categories) {
        // The enumerator is held in a local so that it outlives the write, which only gets a raw
        // pointer. Each call writes to the same path, so the bytes of an earlier call must be
        // taken from its return value, not from the file.
        const Ptr<oqa::IEnumerator> enumerator = Enumerate(std::move(categories));
        m_contentId = WriteCacheFile(m_path, enumerator.Get(), m_tracer.Get());
        return ReadFileBytes(m_dir.Path("cache"));
    }
    // One category named "N" with these rules; returns the offset of its rule list.
    std::uint32_t WriteOneCategory(std::initializer_list<Ptr<IRule>> rules) {
        // Slot 1 of the body, at kFirstBody + 4, holds the offset of the rule list; slot 0 is for
        // exclusions and slot 2 for children. The bytes stay in m_bytes so that the test can go on
        // reading from the returned offset.
        m_bytes = Write({m_build.Category(Id(1), u"N", u"", m_build.Rules(rules))});
        return U32At(m_bytes, kFirstBody + 4);
    }

    static constexpr std::uint32_t kFirstBody = 28;  // header, then the category list's link
    ScratchDirectory m_dir;
    // Initialised from m_dir, so it must stay declared after it: members are initialised in order
    // of declaration.
    const std::u16string m_path = m_dir.WidePath("cache");
    Builder m_build;
    Ptr<RecordingTracer> m_tracer = RecordingTracer::Create();
    // Belongs to the latest Write only; a test that compares two ids has to copy the first one
    // before writing again.
    CacheContentId m_contentId{};
    std::vector<std::uint8_t> m_bytes;
};

TEST_F(CacheLayoutTest, ZeroCategoriesGiveTheHeaderAndAnEmptyList) {
    const std::vector<std::uint8_t> bytes = Write({});
    ASSERT_EQ(bytes.size(), 256u * 1024);  // one growth unit, zero-filled
    // The numbers are little-endian: FC 34 12 FC is the signature 0xFC1234FC, and 2, 0, 0, 0 is
    // version 2. The 16 bytes of the content id come next, which puts the first category link at 8
    // + 16 = 24.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<std::uint8_t>{0xFC, 0x34, 0x12, 0xFC, 2, 0, 0, 0}));
    EXPECT_TRUE(std::equal(m_contentId.begin(), m_contentId.end(), bytes.begin() + 8));
    // The mask drops the low half of the byte, so any value from 0x40 to 0x4F passes.
    EXPECT_EQ(m_contentId[6] & 0xF0, 0x40);
    // A zero link ends a list, so zero here means there is no first category.
    EXPECT_EQ(U32At(bytes, 24), 0u);

    // The trace gives the signature in decimal: 4229051644 is 0xFC1234FC, the same four bytes as
    // checked above.
    const std::string header =
        "Write cache header: signature: 4229051644, version: 2, contentId: " +
        DescribeContentId(m_contentId);
    EXPECT_TRUE(m_tracer->Contains(700, header));
    EXPECT_TRUE(m_tracer->Contains(700, "Write categories"));
}

TEST_F(CacheLayoutTest, EveryWriteHasANewContentId) {
    Write({});
    const CacheContentId first = m_contentId;
    // The same empty input is written twice, so a difference can only come from the id itself and
    // not from the content.
    Write({});
    EXPECT_NE(first, m_contentId);
}

TEST_F(CacheLayoutTest, TheFiftyOneByteRule) {
    // The size adds up as link 4, weight 4, And tag 4, offset of the right operand 4, string node
    // 19 (tag, operation and field of 4 each, length 2, text 5) and number node 16: 51 bytes in
    // all.
    const std::uint32_t p = WriteOneCategory(
        {m_build.Rule(m_build.And(m_build.String(0, kFileName, u"a.exe"),
                                  m_build.Number(2, number_field::SignatureFlags, 1)),
                      5)});
    const std::vector<std::uint8_t>& b = m_bytes;
    // The link is the offset of the next entry. As this is the last rule, it leads to the zero
    // that ends the list at p + 51.
    EXPECT_EQ(U32At(b, p), p + 51);
    EXPECT_EQ(U32At(b, p + 4), 5u);
    EXPECT_EQ(U32At(b, p + 8), 0u);
    // An And stores only where its right operand starts, because the left one follows directly at
    // p + 16. That one takes 19 bytes, so the right one is at p + 35.
    EXPECT_EQ(U32At(b, p + 12), p + 35);
    // The string node: tag 3, operation 0, field 3, then a 16-bit byte count and the text without
    // a terminator.
    EXPECT_EQ(U32At(b, p + 16), 3u);
    EXPECT_EQ(U32At(b, p + 20), 0u);
    EXPECT_EQ(U32At(b, p + 24), 3u);
    EXPECT_EQ(U16At(b, p + 28), 5u);
    EXPECT_EQ(std::string(b.begin() + p + 30, b.begin() + p + 35), "a.exe");
    // The number node: tag 9, then the operation, field and value as given to Number, 4 bytes
    // each.
    EXPECT_EQ(U32At(b, p + 35), 9u);
    EXPECT_EQ(U32At(b, p + 39), 2u);
    EXPECT_EQ(U32At(b, p + 43), 0u);
    EXPECT_EQ(U32At(b, p + 47), 1u);
    EXPECT_EQ(U32At(b, p + 51), 0u);  // the rule list ends
}

TEST_F(CacheLayoutTest, TheCategoryEntry) {
    const std::uint32_t p = WriteOneCategory(
        {m_build.Rule(m_build.FileFlag(), -1), m_build.Rule(m_build.FileFlag(), 7)});
    const std::vector<std::uint8_t>& b = m_bytes;
    const std::uint32_t body = kFirstBody;
    // Body: three offsets, id, name "N", empty description, then the three lists.
    const CategoryId id = Id(1);
    EXPECT_TRUE(std::equal(id.bytes.begin(), id.bytes.end(), b.begin() + body + 12));
    EXPECT_EQ(U16At(b, body + 28), 1u);
    EXPECT_EQ(b[body + 30], 'N');
    EXPECT_EQ(U16At(b, body + 31), 0u);
    // The fixed part ends at 12 for the offsets + 16 for the id + 3 for the name + 2 for the empty
    // description = 33, and the exclusions start there. An empty list still takes 4 bytes, so the
    // rules begin at exclusions + 4.
    const std::uint32_t exclusions = U32At(b, body);
    EXPECT_EQ(exclusions, body + 33);
    EXPECT_EQ(U32At(b, exclusions), 0u);  // empty list
    EXPECT_EQ(p, exclusions + 4);
    // Two rules of 12 bytes each (link, weight, file-flag tag), weights as stored bits.
    EXPECT_EQ(U32At(b, p), p + 12);
    // The weight is signed in the rule; -1 is stored as its 32-bit pattern, 0xFFFFFFFF.
    EXPECT_EQ(U32At(b, p + 4), 0xFFFFFFFFu);
    EXPECT_EQ(U32At(b, p + 12), p + 24);
    EXPECT_EQ(U32At(b, p + 16), 7u);
    EXPECT_EQ(U32At(b, p + 24), 0u);
    // Two rules of 12 bytes and the closing zero of 4 take 28 bytes. The child list then starts
    // with a count, not a link, so zero there means no children.
    const std::uint32_t children = U32At(b, body + 8);
    EXPECT_EQ(children, p + 28);
    EXPECT_EQ(U32At(b, children), 0u);
    EXPECT_EQ(U32At(b, 24), children + 4);  // the category's link: just past its body
    EXPECT_EQ(U32At(b, children + 4), 0u);  // the category list ends
}

TEST_F(CacheLayoutTest, ChildIdsFollowTheChildEnumerator) {
    const Ptr<ICategory> first = m_build.Category(Id(10), u"a", u"", nullptr);
    const Ptr<ICategory> second = m_build.Category(Id(20), u"b", u"", nullptr);
    // The children are out of id order and one comes twice, so a writer that sorted them or
    // dropped duplicates would fail here.
    const Ptr<ICategory> parent =
        m_build.Category(Id(1), u"p", u"", nullptr, nullptr, {second, first, second});
    const Ptr<ICategory> plain = MakeHost<ICategory, PlainCategory>(Id(2), nullptr);
    m_bytes = Write({parent, plain});
    const std::uint32_t children = U32At(m_bytes, kFirstBody + 8);
    // A 32-bit count comes first, then 16 bytes per id, so the ids start at 4, 20 and 36. Id(20)
    // begins with byte 20, which makes the first byte enough to tell them apart.
    EXPECT_EQ(U32At(m_bytes, children), 3u);
    EXPECT_EQ(m_bytes[children + 4], 20);
    EXPECT_EQ(m_bytes[children + 20], 10);
    EXPECT_EQ(m_bytes[children + 36], 20);
    // A category without ICategory2 and without rule collections: three empty lists.
    const std::uint32_t plainBody = U32At(m_bytes, 24) + 4;
    for (std::uint32_t slot = 0; slot < 3; ++slot)
        EXPECT_EQ(U32At(m_bytes, U32At(m_bytes, plainBody + 4 * slot)), 0u) << slot;
}

// Children whose enumerator answers the module's id source: the ids are taken from it and no
// category is asked for (this one cannot even give any).
class IdOnlyChildren final : public HostObject<IdOnlyChildren, oqa::IEnumerator, oqa::ICloneable,
                                               detail::ICategoryIdSource> {
public:
    explicit IdOnlyChildren(std::vector<CategoryId> ids) : m_ids(std::move(ids)) {}
    // Failing on purpose: a writer that walked these children the ordinary way would get an error
    // instead of ids.
    oqa::result_t MoveNext() noexcept override { return oqa::eUnexpected; }
    oqa::result_t GetCurrent(oqa::IObject**) noexcept override { return oqa::eUnexpected; }
    oqa::result_t Reset() noexcept override { return oqa::sOk; }
    // The clone is of the same class with the same ids, so it answers the id source too, and the
    // test holds whether a category keeps the enumerator it is given or a clone. Detach leaves the
    // caller with the reference.
    oqa::result_t Clone(oqa::IEnumerator** clone) noexcept override {
        *clone = MakeHost<oqa::IEnumerator, IdOnlyChildren>(m_ids).Detach();
        return oqa::sOk;
    }
    void VisitIds(void (*visit)(void*, const CategoryId&), void* context) noexcept override {
        for (const CategoryId& id : m_ids)
            visit(context, id);
    }
    // There is nothing nested here, so both visits give the same ids in the same order.
    void VisitAllIds(void (*visit)(void*, const CategoryId&), void* context) noexcept override {
        VisitIds(visit, context);
    }

private:
    std::vector<CategoryId> m_ids;
};

TEST_F(CacheLayoutTest, ChildIdsComeFromTheModulesIdSource) {
    const Ptr<oqa::IEnumerator> children =
        MakeHost<oqa::IEnumerator, IdOnlyChildren>(std::vector{Id(30), Id(40)});
    // The factory is called directly because Builder::Category takes a list of categories and
    // makes its own enumerator from it, which would leave no place for this one.
    const Ptr<ICategoryFactory2> factory =
        oqa::TryQuery<ICategoryFactory2>(m_build.CategoryFactory());
    Ptr<ICategory> parent;
    ASSERT_EQ(factory->CreateCategory2(Id(1), u"p", u"", nullptr, nullptr, children.Get(), nullptr,
                                       parent.Ref()),
              oqa::sOk);
    m_bytes = Write({parent});
    const std::uint32_t list = U32At(m_bytes, kFirstBody + 8);
    EXPECT_EQ(U32At(m_bytes, list), 2u);
    EXPECT_EQ(m_bytes[list + 4], 30);
    EXPECT_EQ(m_bytes[list + 20], 40);
}

TEST_F(CacheLayoutTest, AndNOperandsFollowTheirOffsets) {
    const std::uint32_t p = WriteOneCategory({m_build.Rule(
        m_build.AndN({m_build.Number(0, 1, 1), m_build.Number(0, 1, 2), m_build.FileFlag()}), 1)});
    // Link and weight take the first 8 bytes of the rule. The node is then tag 4, a 16-bit count
    // and three offsets of 4, so its operands start at node + 18. Number nodes are 16 bytes long,
    // which puts the operands at node + 18, node + 34 and node + 50.
    const std::uint32_t node = p + 8;
    EXPECT_EQ(U32At(m_bytes, node), 10u);
    EXPECT_EQ(U16At(m_bytes, node + 4), 3u);
    EXPECT_EQ(U32At(m_bytes, node + 6), node + 6 + 12);
    EXPECT_EQ(U32At(m_bytes, node + 10), node + 18 + 16);
    EXPECT_EQ(U32At(m_bytes, node + 14), node + 18 + 32);
    EXPECT_EQ(U32At(m_bytes, node + 18 + 16 + 12), 2u);  // second operand's value
    EXPECT_EQ(U32At(m_bytes, node + 18 + 32), 6u);
}

// The package reader's arena trees are written by a walk of their own: they must give the
// bytes that the same trees made by the factories give, for every kind of node.
TEST_F(CacheLayoutTest, ArenaTreesAreWrittenAsFactoryTreesAre) {
    // No alias is ever found, so the numeric values below have to be written as digits.
    const AliasLookup aliases = [](std::string_view) { return std::optional<std::uint32_t>(); };
    const auto rules = [&](RuleBuilder& build) {
        // Turns an operation name, a field name and a text value into a node of whichever builder
        // is passed in. The operation must be one that FindOperation knows, as its result is
        // dereferenced at once; the comma separates list members.
        const auto op = [&](const char* operation, const char* field, std::string_view value) {
            const ExpressionPlan plan =
                PlanExpression(*FindOperation(operation), RequireField(field));
            return build.Operation(plan, value, ",", aliases);
        };
        const auto rule = [&](IExpression* expression, std::int32_t weight) {
            Ptr<IRule> made;
            // EXPECT and not ASSERT, because the ASSERT macros return without a value and this
            // lambda returns a rule.
            EXPECT_EQ(build.MakeRule(expression, weight, made), oqa::sOk);
            return made;
        };
        // Each rule is made before the next one's nodes: the factories' builder keeps a
        // node only until a rule takes it. The lists hold one member each: the factories'
        // sets keep no order.
        std::vector<Ptr<IRule>> made;
        // Upper-case letters, also outside ASCII, make the two ways of building agree on folding
        // and not just on structure.
        made.push_back(rule(build.Binary(Connective::And, op("Equal", "File.Name", "Setup.EXE"),
                                         op("BeginsWith", "File.Path", "/Opt/\u00C4rger/")),
                            3));
        made.push_back(
            rule(build.Binary(Connective::Or, op("GreaterOrEqual", "File.Version", "1.2.3 Beta"),
                              op("In", "File.Format", "1,4,5")),
                 -1));
        // Both members are the same sharp s, so the list has one distinct value and the order of a
        // set cannot affect the bytes.
        IExpression* const one[] = {op("In", "File.Sha256Hash", "\u00DF,\u00DF")};
        IExpression* const three[] = {build.Group(Connective::Or, one),
                                      op("NotIn", "File.Name", "Y.EXE"),
                                      build.Not(op("FlagSet", "Signature.Flags", "5"))};
        made.push_back(rule(build.Group(Connective::And, three), 7));
        return made;
    };
    // Builds the rules with the given builder, writes them in one category, and returns the bytes
    // to compare together with whether the third rule's root is an arena node.
    const auto write = [&](RuleBuilder& build) {
        const std::vector<Ptr<IRule>> made = rules(build);
        const std::vector<std::uint8_t> bytes = Write(
            {m_build.Category(Id(1), u"N", u"D", m_build.Rules({made[0], made[1], made[2]}))});
        Ptr<IExpression> root;
        made[2]->GetExpression(root.Ref());
        // The first 24 bytes are dropped because they hold the content id, which is new for every
        // write; the last 16 bytes are left out as well. What remains starts at the first category
        // link.
        return std::pair(std::vector<std::uint8_t>(bytes.begin() + 24, bytes.end() - 16),
                         detail::IsArenaExpression(root.Get()));
    };

    Ptr<IRuleFactory> ruleFactory;
    Ptr<IExpressionFactory2> expressionFactory;
    ASSERT_EQ(m_build.CategoryFactory()->CreateRuleFactory(ruleFactory.Ref()), oqa::sOk);
    ASSERT_EQ(m_build.CategoryFactory()->CreateExpressionFactory(expressionFactory.Ref()),
              oqa::sOk);
    // The two factories are declared before the builder made from them, so they are destroyed
    // after it.
    const std::unique_ptr<RuleBuilder> factories =
        MakeFactoryRuleBuilder(*ruleFactory, *expressionFactory);
    const std::unique_ptr<RuleBuilder> arena =
        MakeArenaRuleBuilder(detail::ArenaRef(detail::RuleArena::Create(nullptr)));

    const auto [fromFactories, factoriesWalked] = write(*factories);
    const auto [fromArena, arenaWalked] = write(*arena);
    // Guards the comparison below: if both trees took the same path, equal bytes would prove
    // nothing about the arena walk.
    EXPECT_FALSE(factoriesWalked);
    EXPECT_TRUE(arenaWalked);
    EXPECT_EQ(fromArena, fromFactories);
}

// A package's categories and rule lists are read in place (rules/category_data.h): the bytes
// must be those of the getters, for arena rules and others in one list, and the list must
// be left where a walk through MoveNext leaves it.
TEST_F(CacheLayoutTest, PackageRuleListsAreWrittenAsTheirGettersGiveThem) {
    const std::unique_ptr<RuleBuilder> arena =
        MakeArenaRuleBuilder(detail::ArenaRef(detail::RuleArena::Create(nullptr)));
    const ExpressionPlan plan =
        PlanExpression(*FindOperation("EndsWith"), RequireField("File.Name"));
    Ptr<IRule> inArena;
    ASSERT_EQ(arena->MakeRule(arena->Operation(plan, ".EXE", ",", nullptr), 5, inArena), oqa::sOk);
    const Ptr<IRule> fromFactory = m_build.Rule(m_build.String(0, kFileName, u"Setup"), -2);
    // The vector holds raw pointers and owns no rule; inArena and fromFactory keep the rules
    // alive. One arena rule stands on both sides of a factory rule, so the writer has to switch
    // between kinds inside one list, and the repeated rule has to be written twice.
    const auto pointers = std::make_shared<const std::pmr::vector<IRule*>>(
        std::pmr::vector<IRule*>{inArena.Get(), fromFactory.Get(), inArena.Get()});

    const Ptr<IRuleEnumerator> inPlace = MakeSharedRuleEnumerator(pointers);
    // Id and name are part of the compared bytes, so they must be those that PlainCategory gives
    // in the other write.
    const std::vector<std::uint8_t> own = Write({m_build.Category(Id(1), u"plain", u"", inPlace)});
    const Ptr<IRuleEnumerator> listed = m_build.Rules({inArena, fromFactory, inArena});
    const std::vector<std::uint8_t> host =
        Write({MakeHost<ICategory, PlainCategory>(Id(1), listed)});

    EXPECT_EQ(std::vector<std::uint8_t>(own.begin() + 24, own.end() - 16),
              std::vector<std::uint8_t>(host.begin() + 24, host.end() - 16));
    // After the write neither list may have a current element: both must answer with the same
    // code, however they were read.
    for (const Ptr<IRuleEnumerator>& rules : {inPlace, listed}) {
        Ptr<IRule> current;
        EXPECT_EQ(rules->GetCurrent(current.Ref()), oqa::Code(0x8000005E));
    }
}

TEST_F(CacheLayoutTest, ComparedValuesAreFoldedAndNamesKept) {
    // The capitals are in both the tail and the whole text, so the search for BETA below fails if
    // either is written unfolded.
    VersionValue version;
    version.components = {1, 2, 0, 0};
    version.tail = u"BETA";
    version.text = u"1.2 BETA";
    const std::uint32_t p = WriteOneCategory(
        {m_build.Rule(m_build.OrN({m_build.String(0, kFileName, u"SETUP.EXE"),
                                   m_build.Version(6, version_field::FileVersion, version),
                                   m_build.InList(kFileName, {u"\u00DF"})}),
                      1)});
    // The search covers everything from the start of the file to 120 bytes past the start of the
    // rule list, which takes in all three operands.
    const std::string text(m_bytes.begin(), m_bytes.begin() + p + 120);
    EXPECT_NE(text.find("setup.exe"), std::string::npos);
    EXPECT_NE(text.find("1.2 beta"), std::string::npos);
    EXPECT_EQ(text.find("BETA"), std::string::npos);
    EXPECT_NE(text.find("ss"), std::string::npos);  // sharp s folds to "ss"
    EXPECT_EQ(m_bytes[kFirstBody + 30], 'N');       // the name as given
}

TEST_F(CacheLayoutTest, SupplementaryCharactersBecomeFourByteSequences) {
    const std::uint32_t p =
        WriteOneCategory({m_build.Rule(m_build.String(0, kFileName, u"\U0001F600"), 1)});
    // Link, weight, tag, operation and field take 20 bytes, so the length is at p + 20. It counts
    // UTF-8 bytes: the text is two UTF-16 units but the length is 4.
    EXPECT_EQ(U16At(m_bytes, p + 20), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(m_bytes.begin() + p + 22, m_bytes.begin() + p + 26),
              (std::vector<std::uint8_t>{0xF0, 0x9F, 0x98, 0x80}));

    // A surrogate is joined with whatever unit follows, using the low ten bits of each: D800 and
    // 0041 give 0x10000 + 0x41 = U+10041, which is F0 90 81 81. Only a surrogate with nothing
    // after it becomes U+FFFD, EF BF BD.
    struct Case {
        const char* name;
        std::u16string text;
        std::string utf8;
    } const cases[] = {
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"lone surrogate at the end", std::u16string{u'a', char16_t(0xD83D)}, "a\xEF\xBF\xBD"},
        {"pair in reverse order, taken as it stands",
         std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xF0\x90\x80\x80"},
        {"surrogate before an ordinary unit", std::u16string{char16_t(0xD800), u'A'},
         "\xF0\x90\x81\x81"},
        {"three-byte", u"\u20AC", "\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail::EncodeCacheString(c.text), c.utf8);
    }
}

// Texts of every short length, ASCII or with one other unit anywhere in them (the writer
// narrows ASCII several units at a time, so the first, middle and last units each matter),
// come out as their UTF-8 form after the length, folded where compared, and leave what was
// written before them alone.
TEST(CacheStringTest, EveryLengthAndPlaceOfAnOtherUnitGivesTheUtf8Form) {
    // Includes the neighbours of the letter ranges, @ and [ around A to Z and ` and { around a to
    // z, where a range check that is off by one would fold the wrong character.
    const std::u16string letters = u"@AZ[`az{Mm09-._/";
    // 0x8041 has the low byte of an A, so a check of low bytes alone would take it for ASCII.
    // 0x212A, the Kelvin sign, folds to a plain k, so its three UTF-8 bytes shrink to one.
    const char16_t others[] = {0x80, 0xC5, 0xFF, 0x100, 0x141, 0x212A, 0x8041, 0xD83D, 0xFFFF};
    std::vector<std::u16string> texts;
    for (std::size_t length = 0; length <= 40; ++length) {
        std::u16string text;
        // There are 16 letters and 7 shares no factor with 16, so the steps of 7 reach every
        // letter before one repeats; adding the length shifts the starting point.
        for (std::size_t i = 0; i < length; ++i)
            text.push_back(letters[(i * 7 + length) % letters.size()]);
        texts.push_back(text);
        for (std::size_t at = 0; at < length; ++at) {
            for (const char16_t other : others) {
                std::u16string changed = text;
                changed[at] = other;
                texts.push_back(changed);
            }
        }
    }
    // Shared by all folded writes on purpose, so anything left from a longer text would show up in
    // the next one.
    std::u16string scratch;
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<int>(text.begin(), text.end())));
        for (const bool folded : {false, true}) {
            detail::CacheBuffer buffer;
            // A marker in front of the string, so that a write which starts too early or
            // overwrites older bytes is noticed.
            buffer.WriteUInt32(0xA5A5A5A5);
            if (folded)
                detail::WriteFoldedCacheString(buffer, text, scratch);
            else
                detail::WriteCacheString(buffer, text);
            // The expected text goes the slow way, folding the whole string first and encoding it
            // afterwards, so it does not depend on the writer's combined path.
            const std::string utf8 = detail::EncodeCacheString(folded ? FoldCase(text) : text);
            std::vector<std::uint8_t> expected{0xA5,
                                               0xA5,
                                               0xA5,
                                               0xA5,
                                               static_cast<std::uint8_t>(utf8.size()),
                                               static_cast<std::uint8_t>(utf8.size() >> 8)};
            expected.insert(expected.end(), utf8.begin(), utf8.end());
            EXPECT_EQ(buffer.ToVector(), expected) << (folded ? "folded" : "as given");
        }
    }
}

TEST_F(CacheLayoutTest, RulesAreWrittenEvenAfterAnEarlierWalk) {
    const Ptr<IRuleEnumerator> rules =
        m_build.Rules({m_build.Rule(m_build.FileFlag(), 1), m_build.Rule(m_build.FileFlag(), 2)});
    // Runs the enumerator to its end. The writer has to start over by itself, or the rule list
    // would come out empty.
    while (rules->MoveNext() == oqa::sOk) {
    }
    m_bytes = Write({m_build.Category(Id(1), u"N", u"", rules)});
    const std::uint32_t p = U32At(m_bytes, kFirstBody + 4);
    EXPECT_EQ(U32At(m_bytes, p + 4), 1u);
    EXPECT_EQ(U32At(m_bytes, p + 16), 2u);
}

TEST_F(CacheLayoutTest, DataTheFormatCannotHoldIsRefused) {
    // Lengths and operand counts are 16-bit in the file, so 0xFFFF is the largest that fits and
    // 0x10000 the first that does not.
    const std::u16string longValue(0x10000, u'a');
    const std::u16string longestValue(0xFFFF, u'a');
    // All operands are the same node, which keeps the test small; the limit applies to the count,
    // not to distinct nodes.
    std::vector<Ptr<IExpression>> manyOperands(0x10000, m_build.FileFlag());
    Ptr<IExpression> deep = m_build.FileFlag();
    for (int i = 0; i < 1001; ++i)
        deep = m_build.Not(deep);
    // Depth is counted in Not nodes around the flag: 1000 is still accepted, and the tree above
    // with one more is refused.
    Ptr<IExpression> deepest = m_build.FileFlag();
    for (int i = 0; i < 1000; ++i)
        deepest = m_build.Not(deepest);

    struct Case {
        const char* name;
        Ptr<IExpression> expression;
        oqa::result_t expected;
    } const cases[] = {
        {"a string of 65536 bytes", m_build.String(0, kFileName, longValue), oqa::eInvalidArgument},
        {"a string of 65535 bytes", m_build.String(0, kFileName, longestValue), oqa::sOk},
        {"an AndN of 65536 operands", m_build.AndN(manyOperands), oqa::eInvalidArgument},
        {"1001 nested levels", deep, oqa::eInvalidArgument},
        {"1000 nested levels", deepest, oqa::sOk},
        {"an And with a null operand", m_build.And(m_build.FileFlag(), nullptr),
         oqa::eNotInitialized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the cases that must be accepted, sOk stands for a write that threw nothing.
        EXPECT_EQ(ThrownResult([&] {
                      Write({m_build.Category(Id(1), u"N", u"",
                                              m_build.Rules({m_build.Rule(c.expression, 1)}))});
                  }),
                  c.expected);
    }
    // The length limit holds for category names as well as for values inside rules.
    EXPECT_EQ(ThrownResult([&] { Write({m_build.Category(Id(1), longValue, u"", nullptr)}); }),
              oqa::eInvalidArgument);
}

// An enumerator whose MoveNext fails after `good` elements.
class FailingEnumerator final : public HostObject<FailingEnumerator, oqa::IEnumerator> {
public:
    explicit FailingEnumerator(Ptr<ICategory> category) : m_category(std::move(category)) {}
    // The first call succeeds and each later one fails, so the writer gets exactly one category
    // before the error.
    oqa::result_t MoveNext() noexcept override { return m_moved++ ? oqa::eNotReady : oqa::sOk; }
    oqa::result_t GetCurrent(oqa::IObject** element) noexcept override {
        m_category.CopyTo(reinterpret_cast<ICategory**>(element));
        return oqa::sOk;
    }
    oqa::result_t Reset() noexcept override { return oqa::sOk; }

private:
    Ptr<ICategory> m_category;
    int m_moved = 0;
};

TEST_F(CacheLayoutTest, EnumeratorFailuresAreThrownWithTheirCode) {
    // The failure comes after one good category, so the writer must not take it for the end of the
    // list, and it has to pass on the enumerator's own code.
    const Ptr<oqa::IEnumerator> failing =
        MakeHost<oqa::IEnumerator, FailingEnumerator>(m_build.Category(Id(1), u"N", u"", nullptr));
    EXPECT_EQ(ThrownResult([&] { WriteCacheFile(m_path, failing.Get(), m_tracer.Get()); }),
              oqa::eNotReady);
    EXPECT_EQ(ThrownResult([&] { WriteCacheFile(m_path, nullptr, nullptr); }),
              oqa::eInvalidArgument);
}

}  // namespace
}  // namespace fc::testing

// The categorizer's explanation: it agrees with MatchCategories on generated packages and
// files, and it names the deciding rule and tests the way a package author reads them.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/categorizer_fixture.h"
#include "engine/file_info/file_info_record.h"
#include "engine/match/match_visitor.h"
#include "fc/file_categorizer_explain.h"

namespace fc::testing {
namespace {

// The helpers are public and const because Generator calls them through a const reference and does
// not derive from the fixture. Each one checks its factory call itself, so calls can be nested
// inside a larger expression. The checks are EXPECT because a gtest ASSERT cannot be used in a
// function that returns a value.
class ExplanationTest : public CategorizerFixture {
public:
    // The builders, for the generator too.
    using CategorizerFixture::And;
    using CategorizerFixture::InCategory;

    // The factory must accept an operation code outside the known ones too: a later test passes
    // code 9 and counts on the refusal coming from matching, not from here.
    oqa::Ptr<IExpression> Text(OperationCode operation, FieldId field,
                               std::u16string_view value) const {
        oqa::Ptr<IExpression> e;
        EXPECT_EQ(m_expressions->CreateStringOperationExpression(EnumHolder(operation),
                                                                 EnumHolder(field), value, e.Ref()),
                  oqa::sOk);
        return e;
    }
    // The text travels beside the numeric parts and need not agree with them: the generator passes
    // 1.x whatever parts it has drawn.
    oqa::Ptr<IExpression> Version(OperationCode operation, std::array<std::uint32_t, 4> parts,
                                  std::u16string text) const {
        oqa::Ptr<IExpression> e;
        const VersionValue value{parts, u"", std::move(text)};
        EXPECT_EQ(
            m_expressions->CreateVersionOperationExpression(
                EnumHolder(operation), EnumHolder(version_field::ProductVersion), value, e.Ref()),
            oqa::sOk);
        return e;
    }
    oqa::Ptr<IExpression> Number(NumberOperation operation, FieldId field,
                                 std::uint32_t value) const {
        oqa::Ptr<IExpression> e;
        EXPECT_EQ(m_expressions->CreateNumberOperationExpression(EnumHolder(operation),
                                                                 EnumHolder(field), value, e.Ref()),
                  oqa::sOk);
        return e;
    }
    oqa::Ptr<IExpression> List(bool in, FieldId field,
                               const std::vector<std::u16string>& values) const {
        oqa::Ptr<IExpression> e;
        const auto result =
            in ? m_expressions->CreateInListExpression(EnumHolder(field), values, e.Ref())
               : m_expressions->CreateNotInListExpression(EnumHolder(field), values, e.Ref());
        EXPECT_EQ(result, oqa::sOk);
        return e;
    }
    oqa::Ptr<IExpression> Or(IExpression* left, IExpression* right) const {
        oqa::Ptr<IExpression> e;
        EXPECT_EQ(m_expressions->CreateOrExpression(left, right, e.Ref()), oqa::sOk);
        return e;
    }
    oqa::Ptr<IExpression> Not(IExpression* child) const {
        oqa::Ptr<IExpression> e;
        EXPECT_EQ(m_expressions->CreateNotExpression(child, e.Ref()), oqa::sOk);
        return e;
    }
    oqa::Ptr<IExpression> Flag() const {
        oqa::Ptr<IExpression> e;
        EXPECT_EQ(m_expressions->CreateFileFlagExpression(e.Ref()), oqa::sOk);
        return e;
    }
    // The factory hands back the interface of the n-ary kind, so the node is queried for
    // IExpression before it can serve as a rule or as a child of another node. The children keep
    // the order of the vector.
    oqa::Ptr<IExpression> Nary(bool andN, std::vector<oqa::Ptr<IExpression>> children) const {
        if (andN) {
            oqa::Ptr<IAndNExpression> e;
            EXPECT_EQ(m_expressions->CreateAndNExpression(children, e.Ref()), oqa::sOk);
            return oqa::TryQuery<IExpression>(e.Get());
        }
        oqa::Ptr<IOrNExpression> e;
        EXPECT_EQ(m_expressions->CreateOrNExpression(children, e.Ref()), oqa::sOk);
        return oqa::TryQuery<IExpression>(e.Get());
    }

    // Explain is reached by a query on the categorizer itself, so matching and explanation are
    // compared on one object with one set of categories. Misses are left out unless the caller
    // asks for them.
    Explanation Explain(IFileCategorizer5& categorizer, const FileInfo5& file,
                        bool misses = false) const {
        auto explain = oqa::TryQuery<IFileCategorizerExplain>(&categorizer);
        EXPECT_TRUE(explain);
        Explanation explanation;
        EXPECT_EQ(explain->Explain(file, ExplainRequest{misses}, &explanation), oqa::sOk);
        return explanation;
    }
};

// A seeded generator of categories and files over a small vocabulary, so that rules match
// often, weights tie, and every expression kind and operation occurs.
class Generator {
public:
    // All draws come from the one seeded engine, so a failing seed and file number lead back to
    // the same input when the same build is run again.
    Generator(const ExplanationTest& test, unsigned seed) : m_test(test), m_random(seed) {}

    // The second argument of Id is the position in the list, which keeps ids distinct even when
    // the drawn first argument repeats. The comparison looks definitions up by id and needs this;
    // the cast to eight bits limits it to 256 categories.
    std::vector<CategorySpec> Categories(std::size_t count) {
        std::vector<CategorySpec> categories;
        for (std::size_t i = 0; i < count; ++i) {
            CategorySpec category{
                Id(static_cast<std::uint8_t>(Pick(4)), static_cast<std::uint8_t>(i)), {}};
            // The count is drawn once, in the loop's initializer, so a category gets zero to three
            // rules. One without rules can never match and has to turn up among the misses.
            for (std::size_t r = Pick(4); r > 0; --r)
                category.rules.push_back({Weight(), Expression(0)});
            // About one category in four gets a single exclusion. Its expression starts at depth
            // 1, which leaves it one operator level less than a rule.
            if (Pick(4) == 0)
                category.exclusions.push_back({Weight(), Expression(1)});
            categories.push_back(std::move(category));
        }
        return categories;
    }

    FileInfo5 File() {
        FileInfo5 file;
        file.fileName = FileWord();
        file.filePath = u"/usr/bin/" + FileWord();
        file.packageName = FileWord();
        file.productVersion = VersionValue{{Pick(3), Pick(3), 0, 0}, u"", u"1.2"};
        // Values 0 to 7 cover every combination of the three lowest bits, the same range that
        // number rules draw their operand from.
        file.signatureFlags = Pick(8);
        file.fileFormat = Pick(4);
        file.fileFlag = static_cast<std::uint8_t>(Pick(2));
        // Half of the files carry one category id, taken from the same four that the InCategory
        // tests draw, so those tests come out both ways.
        if (Pick(2))
            file.categoryIds.push_back(Id(static_cast<std::uint8_t>(Pick(4)), 0));
        return file;
    }

private:
    // Both bounds of the distribution are inclusive, so Pick(4) gives 0 to 3. The argument must be
    // at least 1, since 0 - 1 would wrap to the largest unsigned value.
    std::uint32_t Pick(std::uint32_t n) {
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(m_random);
    }
    // The repeated 5 makes ties more frequent. The -1 becomes 4294967295 once it is read as
    // unsigned, so it outranks 9, and 0 checks that a match of weight zero still counts as a
    // match.
    std::int32_t Weight() {
        static constexpr std::int32_t kWeights[] = {0, 1, 5, 5, 9, -1};
        return kWeights[Pick(6)];
    }
    // Rule values are already folded, so that the match visitor can be run on them as
    // given (the cache folds them); files are folded by the categorizer.
    std::u16string Word() {
        // The number given to Pick is the length of the array and has to change with it: too small
        // and the last words are never drawn, too large and the read runs past the end.
        static const std::u16string kWords[] = {u"gcc", u"bash", u"ba*", u"b?sh", u"*", u""};
        return kWords[Pick(6)];
    }
    // GCC and BaSh differ from the rule words only in case, so they can equal gcc and bash only
    // after folding.
    std::u16string FileWord() {
        static const std::u16string kWords[] = {u"gcc", u"GCC", u"bash", u"BaSh", u"b", u""};
        return kWords[Pick(6)];
    }
    FieldId TextField() {
        static constexpr FieldId kFields[] = {string_field::FileName, string_field::FilePath,
                                              string_field::PackageName};
        return kFields[Pick(3)];
    }

    // Kinds 0 to 6 do not recurse, and 7 to 12 draw their operands one level deeper. From depth 3
    // on only the first seven can be drawn, which ends the recursion: a rule started at depth 0
    // has at most three operators above such a kind.
    oqa::Ptr<IExpression> Expression(int depth) {
        const std::uint32_t kind = Pick(depth >= 3 ? 7 : 13);
        switch (kind) {
            case 0:
            case 1:
                // Text tests own two of the kinds and so come up twice as often as the other
                // leaves. Only codes 0 to 5 are drawn, because a string operation that matching
                // refuses would fail the whole comparison.
                return m_test.Text(static_cast<OperationCode>(Pick(6)), TextField(), Word());
            case 2:
                // Version tests draw from ten operation codes where text tests use six, and their
                // parts cover the same 0 to 2 as the files, so equal versions are common.
                return m_test.Version(static_cast<OperationCode>(Pick(10)),
                                      {Pick(3), Pick(3), 0, 0}, u"1.x");
            case 3:
                return m_test.Number(
                    static_cast<NumberOperation>(Pick(6)),
                    Pick(2) ? number_field::SignatureFlags : number_field::FileFormat, Pick(8));
            case 4:
                return m_test.List(Pick(2) == 0, TextField(), {Word(), Word()});
            case 5:
                return Pick(2) ? m_test.Flag()
                               : m_test.InCategory(Id(static_cast<std::uint8_t>(Pick(4)), 0));
            case 6: {
                // A number list as the package reader builds it: Or of Equal, And of NotEqual.
                const bool in = Pick(2) == 0;
                const auto op = in ? NumberOperation::Equal : NumberOperation::NotEqual;
                auto chain = m_test.Number(op, number_field::FileFormat, Pick(4));
                // One or two more links make a list of two or three members. The values come from
                // 0 to 3, so a member may occur twice in one list.
                for (std::uint32_t n = 1 + Pick(2); n > 0; --n) {
                    auto next = m_test.Number(op, number_field::FileFormat, Pick(4));
                    chain = in ? m_test.Or(chain.Get(), next.Get())
                               : m_test.And(chain.Get(), next.Get());
                }
                return chain;
            }
            case 7:
                return m_test.And(Expression(depth + 1).Get(), Expression(depth + 1).Get());
            case 8:
                return m_test.Or(Expression(depth + 1).Get(), Expression(depth + 1).Get());
            case 9:
                return m_test.Not(Expression(depth + 1).Get());
            default: {
                // Kinds 10 to 12 end up here. The even ones, 10 and 12, become AndN and 11 becomes
                // OrN, with two to four children each.
                std::vector<oqa::Ptr<IExpression>> children;
                // The cache holds n-ary nodes of two operands or more.
                for (std::uint32_t n = 2 + Pick(3); n > 0; --n)
                    children.push_back(Expression(depth + 1));
                return m_test.Nary(kind % 2 == 0, std::move(children));
            }
        }
    }

    // Only a reference is kept, so the fixture must outlive the generator; the test passes itself.
    const ExplanationTest& m_test;
    std::mt19937 m_random;
};

// The weight matching gives a category (the match visitor over the same rules), or none.
std::optional<std::uint32_t> MatchedWeight(const CategorySpec& category,
                                           const FileInfoRecord& record) {
    // One visitor serves all rules of the category. That works because Result is read straight
    // after each Apply, before the next expression replaces it.
    const auto visitor = oqa::MakeObject<MatchVisitor>(nullptr, record);
    const auto holds = [&](const RuleSpec& rule) {
        EXPECT_EQ(rule.expression->Apply(visitor.Get()), oqa::sOk);
        return visitor->Result();
    };
    // An exclusion that holds decides alone: no weight is given, however many rules hold as well.
    if (std::any_of(category.exclusions.begin(), category.exclusions.end(), holds))
        return std::nullopt;
    // The optional keeps a match of weight 0 apart from no match. Weights are cast before they are
    // compared, so of 9 and -1 the latter wins as 4294967295; a signed comparison would pick 9.
    std::optional<std::uint32_t> weight;
    for (const RuleSpec& rule : category.rules) {
        if (holds(rule))
            weight = std::max(weight.value_or(0), static_cast<std::uint32_t>(rule.weight));
    }
    return weight;
}

// Two modes, six seeds and 60 files give 720 files, each set against 24 categories. Every answer
// is checked twice: the ids against MatchCategories, and the weight against a direct walk of the
// expressions the rules were made from.
TEST_F(ExplanationTest, AgreesWithMatchCategoriesOnGeneratedPackagesAndFiles) {
    // The generator must give the comparison something to compare.
    std::size_t matchedCategories = 0;
    std::size_t excludedCategories = 0;
    // The plain pass has to come first, because the feature is switched on for the second pass and
    // nothing in the loop switches it off. The seeds are the same in both, so both modes face the
    // same rules.
    for (const bool nary : {false, true}) {
        if (nary)
            m_features->Enable(u"app_ctrl.file_categorizer.features.ConvertBinaryOperatorsToNary");
        for (unsigned seed = 1; seed <= 6; ++seed) {
            Generator generate(*this, seed);
            const std::vector<CategorySpec> generated = generate.Categories(24);
            const auto categorizer = MakeCategorizer();
            ASSERT_EQ(categorizer->SetCategories(Categories(generated).Get()), oqa::sOk);
            for (int file = 0; file < 60; ++file) {
                const FileInfo5 info = generate.File();
                SCOPED_TRACE("nary " + std::to_string(nary) + " seed " + std::to_string(seed) +
                             " file " + std::to_string(file));
                oqa::Ptr<oqa::IEnumerator> matches;
                const oqa::result_t matched = categorizer->MatchCategories(info, matches.Ref());
                // Misses are requested so that every generated category can be accounted for
                // below.
                const Explanation explanation = Explain(*categorizer, info, true);

                std::vector<CategoryId> explainedIds;
                for (const ExplainedCategory& category : explanation.categories)
                    explainedIds.push_back(category.id);
                // Comparing the vectors demands the same order as well as the same ids.
                EXPECT_EQ(explainedIds, IdsOf(matches.Get()));
                EXPECT_EQ(matched == oqa::sOk, !explanation.categories.empty());
                // A category has to be on one of the two lists, so their sizes add up to 24 for
                // each file.
                EXPECT_EQ(explanation.categories.size() + explanation.misses.size(),
                          generated.size());

                const FileInfoRecord record(info);
                matchedCategories += explanation.categories.size();
                for (const ExplainedCategory& category : explanation.categories) {
                    const auto definition =
                        std::find_if(generated.begin(), generated.end(),
                                     [&](auto& s) { return s.id == category.id; });
                    // An empty optional is unequal to any number, so this also fails when the
                    // direct walk finds no match at all.
                    EXPECT_EQ(MatchedWeight(*definition, record), category.weight);
                    ASSERT_EQ(category.rules.size(), 1u);
                    const ExplainedRule& rule = category.rules[0];
                    EXPECT_TRUE(rule.holds);
                    EXPECT_EQ(rule.weight, category.weight);
                    // Rule indexes count from 1, hence the subtraction. The defined weight is cast
                    // because the explanation reports it unsigned, so a -1 is compared as
                    // 4294967295.
                    EXPECT_EQ(
                        static_cast<std::uint32_t>(definition->rules.at(rule.index - 1).weight),
                        rule.weight);
                    // Every deciding test of a rule that holds speaks for it.
                    for (const ExplainedTest& test : rule.tests)
                        EXPECT_TRUE(test.holds != test.negated) << test.path;
                }
                for (const ExplainedCategory& miss : explanation.misses) {
                    // A miss may name no rule, so the list is tested before its first entry is
                    // read. The bool adds 0 or 1 to the count.
                    excludedCategories += !miss.rules.empty() && miss.rules[0].exclusion;
                    for (const ExplainedRule& rule : miss.rules) {
                        // In a miss, a rule that holds can only be the exclusion; the category's
                        // ordinary rules are listed because they failed. The tests below it must
                        // point the same way as their rule.
                        EXPECT_EQ(rule.holds, rule.exclusion);
                        for (const ExplainedTest& test : rule.tests)
                            EXPECT_EQ(test.holds != test.negated, rule.holds) << test.path;
                    }
                }
            }
        }
    }
    // These bounds keep the test from passing on nothing: if a change to the generator made
    // matches or exclusions rare, the checks inside the loops would hardly run.
    EXPECT_GT(matchedCategories, 1000u);
    EXPECT_GT(excludedCategories, 50u);
}

TEST_F(ExplanationTest, NamesTheDecidingRuleAndItsTests) {
    // Operands are held last first, as the package reader hands them over: the first
    // operand of the package is the last of the list.
    const auto gcc = Text(OperationCode::Like, string_field::FileName, u"GCC-*");
    const auto owned = Number(NumberOperation::FlagSetAll, number_field::SignatureFlags, 1);
    // The operands are given as 3 and then 1, and the explanation is expected to list them as 1
    // and 3.
    const auto scriptOrElf = Or(Number(NumberOperation::Equal, number_field::FileFormat, 3).Get(),
                                Number(NumberOperation::Equal, number_field::FileFormat, 1).Get());
    const auto rule = Nary(true, {scriptOrElf, owned, gcc});
    const auto categorizer = MakeCategorizer();
    // For the first file all three rules of category 1 hold, and rules 2 and 3 tie at weight 7.
    // Category 2 fails on its name rule and is excluded by the flag too, while category 3 matches
    // through its second rule only.
    ASSERT_EQ(categorizer->SetCategories(
                  Categories({{Id(1), {{3, FileNameIs(u"gcc-12")}, {7, rule}, {7, Flag()}}},
                              {Id(2), {{1, FileNameIs(u"cc")}}, {{0, Flag()}}},
                              {Id(3), {{1, FileNameIs(u"ld")}, {1, rule}}}})
                      .Get()),
              oqa::sOk);

    FileInfo5 file;
    file.fileName = u"GCC-12";
    file.signatureFlags = 1;
    file.fileFormat = 1;
    file.fileFlag = 1;
    const Explanation explanation = Explain(*categorizer, file, true);
    ASSERT_EQ(explanation.categories.size(), 2u);
    const ExplainedCategory& first = explanation.categories[0];
    EXPECT_EQ(first.id, Id(1));
    EXPECT_EQ(first.weight, 7u);
    ASSERT_EQ(first.rules.size(), 1u);
    EXPECT_EQ(first.rules[0].index, 2u) << "the first rule of the largest weight";

    struct Row {
        std::string path, field, operation;
        std::vector<std::u16string> values;
        std::u16string record;
    };
    // The pattern was written as GCC-* and the file is named GCC-12, yet both are expected folded.
    // Numbers are reported as text, and the Or of two Equal tests appears as a single In.
    const std::vector<Row> expected = {
        {"AndN[1] > Like", "File.Name", "Like", {u"gcc-*"}, u"gcc-12"},
        {"AndN[2] > FlagSet", "Signature.Flags", "FlagSet", {u"1"}, u"1"},
        {"AndN[3] > In", "File.Format", "In", {u"1", u"3"}, u"1"},
    };
    const auto& tests = first.rules[0].tests;
    ASSERT_EQ(tests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(tests[i].path, expected[i].path);
        EXPECT_EQ(tests[i].field, expected[i].field);
        EXPECT_EQ(tests[i].operation, expected[i].operation);
        EXPECT_EQ(tests[i].values, expected[i].values);
        EXPECT_EQ(tests[i].record, expected[i].record);
        EXPECT_TRUE(tests[i].holds);
    }

    // The excluded category names its exclusion rule; the one that missed, for each rule
    // the first test that failed.
    ASSERT_EQ(explanation.misses.size(), 1u);
    // The name rule of category 2 fails as well, but with an exclusion that holds only the
    // exclusion is listed.
    const ExplainedCategory& excluded = explanation.misses[0];
    EXPECT_EQ(excluded.id, Id(2));
    ASSERT_EQ(excluded.rules.size(), 1u);
    EXPECT_TRUE(excluded.rules[0].exclusion);
    EXPECT_EQ(excluded.rules[0].tests.at(0).field, "File.Flag");

    // The format stays 1, so in rule 2 the list still holds while the flag and name tests both
    // fail. The expected path is AndN[2], the flag test: operands are held as list, flag, name,
    // and it is the first of them to fail.
    file.fileName = u"ld";
    file.signatureFlags = 0;
    file.fileFlag = 0;
    const Explanation other = Explain(*categorizer, file, true);
    const auto missed = std::find_if(other.misses.begin(), other.misses.end(),
                                     [](auto& c) { return c.id == Id(1); });
    ASSERT_NE(missed, other.misses.end());
    // Each failed rule is reduced to its index and the path of its first test, which lets one
    // comparison check the rules and their order.
    std::vector<std::pair<std::uint32_t, std::string>> nearest;
    for (const ExplainedRule& rule : missed->rules)
        nearest.emplace_back(rule.index, rule.tests.at(0).path);
    EXPECT_EQ(nearest, (std::vector<std::pair<std::uint32_t, std::string>>{
                           {1, "Equal"}, {2, "AndN[2] > FlagSet"}, {3, "Set"}}));
    // Explaining without misses leaves them out; the matches stay.
    EXPECT_TRUE(Explain(*categorizer, file).misses.empty());
    // With the file now named ld, category 3 still matches, through its first rule.
    EXPECT_EQ(Explain(*categorizer, file).categories.size(), other.categories.size());
}

// A chain is folded into one In or NotIn only when all its tests share one field and one fitting
// operation. The last two cases each break one of these conditions and must keep a path for every
// operand.
TEST_F(ExplanationTest, ReportsANumberListAsTheOneTestItWasWrittenAs) {
    const auto format = [&](NumberOperation operation, std::uint32_t value) {
        return Number(operation, number_field::FileFormat, value);
    };
    const auto equal = NumberOperation::Equal;
    const auto notEqual = NumberOperation::NotEqual;
    struct Case {
        const char* name;
        oqa::Ptr<IExpression> rule;
        std::vector<std::string> paths;  // of the deciding tests, for a file of format 5
    };
    // Paths count operands from the last one held. In the case of two operations the Equal test is
    // the left operand and so becomes Or[2], while the NotEqual test on the right is Or[1].
    const std::vector<Case> cases = {
        {"In list", Or(format(equal, 1).Get(), format(equal, 2).Get()), {"In"}},
        {"NotIn list", And(format(notEqual, 1).Get(), format(notEqual, 2).Get()), {"NotIn"}},
        {"In list as OrN",
         Nary(false, {format(equal, 3), format(equal, 4), format(equal, 5)}),
         {"In"}},
        {"two fields",
         Or(format(equal, 1).Get(), Number(equal, number_field::SignatureFlags, 2).Get()),
         {"Or[1] > Equal", "Or[2] > Equal"}},
        {"two operations",
         Or(format(equal, 1).Get(), format(notEqual, 5).Get()),
         {"Or[1] > NotEqual", "Or[2] > Equal"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto categorizer = MakeCategorizer();
        ASSERT_EQ(categorizer->SetCategories(Categories({{Id(1), {{1, c.rule}}}}).Get()), oqa::sOk);
        FileInfo5 file;
        file.fileFormat = 5;
        const Explanation explanation = Explain(*categorizer, file, true);
        // With a single category in the set, it is on exactly one of the two lists. Format 5
        // matches the NotIn list and the OrN with 5 in it; it misses the list of 1 and 2.
        const auto& category = explanation.categories.empty() ? explanation.misses.at(0)
                                                              : explanation.categories.at(0);
        // A miss keeps only its first failed test.
        std::vector<std::string> paths;
        for (const ExplainedTest& test : category.rules.at(0).tests)
            paths.push_back(test.path);
        const std::vector<std::string> expected =
            explanation.categories.empty() ? std::vector<std::string>{c.paths.front()} : c.paths;
        EXPECT_EQ(paths, expected);
    }
    // The folded list carries every member and decides membership.
    const auto categorizer = MakeCategorizer();
    // The operands are 9 and then 1, but the values are expected as 1 and 9. The file's format
    // equals the operand given first.
    ASSERT_EQ(
        categorizer->SetCategories(
            Categories({{Id(1), {{1, Or(format(equal, 9).Get(), format(equal, 1).Get())}}}}).Get()),
        oqa::sOk);
    FileInfo5 file;
    file.fileFormat = 9;
    const ExplainedTest test = Explain(*categorizer, file).categories.at(0).rules.at(0).tests.at(0);
    EXPECT_EQ(test.values, (std::vector<std::u16string>{u"1", u"9"}));
    EXPECT_EQ(test.record, u"9");
    EXPECT_EQ(test.field, "File.Format");
    EXPECT_TRUE(test.holds);
}

TEST_F(ExplanationTest, ARuleThatCannotBeEvaluatedFailsTheExplanationWithMatchingsCode) {
    // String operation 9 does not exist; the cache keeps it as given and matching refuses it.
    const auto categorizer = MakeCategorizer();
    // The first category matches the file without trouble, so the error has to come from the
    // second and must fail the whole call, not just drop one category.
    ASSERT_EQ(
        categorizer->SetCategories(
            Categories(
                {{Id(1), {{1, FileNameIs(u"a")}}},
                 {Id(2), {{1, Text(static_cast<OperationCode>(9), string_field::FileName, u"a")}}}})
                .Get()),
        oqa::sOk);
    FileInfo5 file;
    file.fileName = u"a";
    oqa::Ptr<oqa::IEnumerator> matches;
    const oqa::result_t matched = categorizer->MatchCategories(file, matches.Ref());
    // OQA_FAILED is checked first so that the comparison below is between two error codes and not
    // between two successes.
    ASSERT_TRUE(OQA_FAILED(matched));
    auto explain = oqa::TryQuery<IFileCategorizerExplain>(categorizer.Get());
    Explanation explanation;
    // Three empty entries serve as a marker: a failing Explain that cleared or partly filled its
    // output would change the size.
    explanation.misses.resize(3);
    EXPECT_EQ(explain->Explain(file, {true}, &explanation), matched);
    EXPECT_EQ(explanation.misses.size(), 3u) << "left as it was";
}

// Both sets accept the same file, so an explanation still built from the first set would show up
// as the old id or as a second category.
TEST_F(ExplanationTest, FollowsTheCategoriesThatReplacedTheOldOnes) {
    const auto categorizer = MakeCategorizer();
    FileInfo5 file;
    file.fileName = u"a";
    ASSERT_EQ(categorizer->SetCategories(Categories({{Id(1), {{1, FileNameIs(u"a")}}}}).Get()),
              oqa::sOk);
    EXPECT_EQ(Explain(*categorizer, file).categories.at(0).id, Id(1));
    ASSERT_EQ(categorizer->SetCategories(Categories({{Id(2), {{4, FileNameIs(u"a")}}}}).Get()),
              oqa::sOk);
    // The new weight, 4 instead of 1, shows that the rules were replaced along with the id.
    const Explanation replaced = Explain(*categorizer, file);
    ASSERT_EQ(replaced.categories.size(), 1u);
    EXPECT_EQ(replaced.categories[0].id, Id(2));
    EXPECT_EQ(replaced.categories[0].weight, 4u);
}

// The null output is tried only after categories are set; before that, the missing categories
// could be the reason for the failure.
TEST_F(ExplanationTest, FailsLikeMatchingBeforeCategoriesAndOnNullOutput) {
    const auto categorizer = MakeCategorizer();
    auto explain = oqa::TryQuery<IFileCategorizerExplain>(categorizer.Get());
    ASSERT_TRUE(explain);
    Explanation explanation;
    EXPECT_EQ(explain->Explain(FileInfo5{}, {}, &explanation), oqa::eNotInitialized);
    ASSERT_EQ(categorizer->SetCategories(Categories({{Id(1), {{1, FileNameIs(u"a")}}}}).Get()),
              oqa::sOk);
    EXPECT_EQ(explain->Explain(FileInfo5{}, {}, nullptr), oqa::eInvalidArgument);
}

}  // namespace
}  // namespace fc::testing

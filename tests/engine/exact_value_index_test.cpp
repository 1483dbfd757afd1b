// The index over a tree's exact-value tests: which rules it posts and which it must always
// evaluate, and matching through it against the plain evaluation of every category, over
// seeded random packages and descriptions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/cache_fixtures.h"
#include "engine/index/exact_value_index.h"
#include "engine/index/scratch_array.h"
#include "engine/tree/category_evaluation.h"
#include "engine/tree/category_tree.h"
#include "framework/text.h"
#include "rules/category_factory.h"
#include "rules/nary_conversion.h"
#include "support/thrown_result.h"
#include "values/value_parsing.h"

namespace fc::testing {
namespace {

// The builder takes operations as plain integers, so the scoped enumerators are cast once here.
constexpr auto kEqual = static_cast<std::uint32_t>(OperationCode::Equal);
constexpr auto kNotEqual = static_cast<std::uint32_t>(OperationCode::NotEqual);
constexpr auto kBeginsWith = static_cast<std::uint32_t>(OperationCode::BeginsWith);
constexpr auto kEndsWith = static_cast<std::uint32_t>(OperationCode::EndsWith);
constexpr auto kLike = static_cast<std::uint32_t>(OperationCode::Like);
constexpr auto kContains = static_cast<std::uint32_t>(OperationCode::Contains);
constexpr auto kNumberEqual = static_cast<std::uint32_t>(NumberOperation::Equal);
constexpr std::uint32_t kName = string_field::FileName;
constexpr std::uint32_t kPath = string_field::FilePath;
constexpr std::uint32_t kVendor = string_field::VendorName;
constexpr std::uint32_t kSha = string_field::FileSha256Hash;
constexpr std::uint32_t kFormat = number_field::FileFormat;

// What a match gives: the failure code, or the matching categories (tree index) with their
// weights, in tree order.
struct Outcome {
    oqa::result_t rc = oqa::sOk;
    std::vector<std::pair<std::size_t, std::uint32_t>> matches;

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

template <class Evaluate>
Outcome Run(const CategoryTree& tree, Evaluate&& evaluate) {
    Outcome outcome;
    MatchList list;
    // If evaluate throws, list is never assigned and stays empty. A failure therefore compares by
    // its code alone, and matches gathered before it cannot make two outcomes differ.
    outcome.rc = ThrownResult([&] { list = evaluate(); });
    for (const Match& match : list)
        outcome.matches.emplace_back(match.node - tree.Nodes().data(), match.weight);
    return outcome;
}

// The way under test. It goes through Run just as Plain does, so the two outcomes can be compared
// with ==.
Outcome Indexed(const CategoryTree& tree, const FileInfoRecord& record) {
    return Run(tree, [&] { return EvaluateTree(tree, record, nullptr); });
}
// The reference that Indexed is measured against: every category is evaluated, with no choice made
// beforehand.
Outcome Plain(const CategoryTree& tree, const FileInfoRecord& record) {
    return Run(tree, [&] { return EvaluateEveryCategory(tree, record); });
}

CachedCategoryRecord Category(std::uint8_t seed, std::vector<Ptr<IExpression>> rules,
                              std::vector<Ptr<IExpression>> exclusions = {}) {
    CachedCategoryRecord record;
    record.id = Id(seed);
    // Weights count up from 10 in the order of the rules, so the weight of a match tells which
    // rule gave it: the third rule has 12. Exclusions all get 1, a weight that no expected outcome
    // contains.
    std::uint32_t weight = 10;
    for (auto& rule : rules)
        record.rules.push_back({weight++, std::move(rule)});
    for (auto& exclusion : exclusions)
        record.exclusionRules.push_back({1, std::move(exclusion)});
    return record;
}

FileInfoRecord File(std::u16string name, std::u16string path = u"", std::uint32_t format = 0) {
    FileInfo5 info;
    info.fileName = std::move(name);
    info.filePath = std::move(path);
    info.fileFormat = format;
    return FileInfoRecord(info);
}

// An In-list as the package reader makes it from a value and its delimiter.
std::vector<std::u16string> ListOf(std::string_view value, std::string_view delimiters) {
    std::vector<std::u16string> members;
    // The tokens are views into value, which therefore has to outlive the loop; each one is copied
    // into a string of its own by the conversion.
    for (const std::string_view token : SplitValueList(value, delimiters))
        members.push_back(oqa::Utf8ToUtf16OrThrow(token));
    return members;
}

class ExactValueIndexTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so no builder is shared between tests.
    Builder b;
};

// Which rules go on the always-evaluate list and how many keys the tree gets, for one
// category holding the rule (and, where given, an exclusion rule).
TEST_F(ExactValueIndexTest, PostsTheRulesWhoseNecessaryTestsNameValues) {
    const auto name = [&](std::u16string v) { return b.String(kEqual, kName, v); };
    const auto hash = [&](std::u16string v) { return b.String(kEqual, kSha, v); };
    const auto format = [&](std::uint32_t v) { return b.Number(kNumberEqual, kFormat, v); };
    const auto path = [&](std::uint32_t op, std::u16string v) { return b.String(op, kPath, v); };
    // Shorter than the 4-byte pieces a Contains is found by.
    const auto unkeyed = path(kContains, u"/op");
    // Only the first component varies, so version(7, 2) is operation 7 against 2.0.0.0.
    const auto version = [&](std::uint32_t op, std::uint32_t major) {
        VersionValue value;
        value.components = {major, 0, 0, 0};
        return b.Version(op, version_field::FileVersion, value);
    };
    struct Row {
        const char* what;
        Ptr<IExpression> rule;
        // Null where the category has no exclusion rule.
        Ptr<IExpression> exclusion;
        bool always;  // some rule of the category is on the always-evaluate list
        // Counted over the whole tree, so the keys of an exclusion add to those of the rule.
        std::size_t keys;
    };
    // An And needs a key for one side only, because the rule cannot hold unless that side does. An
    // Or needs one for every side: a name or a hash gives 2, and a single unkeyed side sends the
    // whole rule to the always-evaluate list. The mask 0x5 has two bits set, so "any of them"
    // takes two keys while "all of them" takes one. An unkeyed exclusion leaves the rule its key,
    // whereas a failing test leaves the category none.
    const Row rows[] = {
        {"Equal", name(u"a.exe"), nullptr, false, 1},
        {"And takes one side", b.And(unkeyed, name(u"a.exe")), nullptr, false, 1},
        {"Equal before a prefix", b.And(path(kBeginsWith, u"/opt/"), name(u"a.exe")), nullptr,
         false, 1},
        {"hash before name", b.AndN({name(u"a.exe"), b.InList(kSha, {u"1", u"2"})}), nullptr, false,
         2},
        {"name before format", b.And(format(4), name(u"a.exe")), nullptr, false, 1},
        {"Or of keyed sides", b.Or(name(u"a.exe"), hash(u"1")), nullptr, false, 2},
        {"number list", b.OrN({format(1), format(2), format(4)}), nullptr, false, 3},
        {"FlagSetAll", b.Number(2, number_field::SignatureFlags, 0x5), nullptr, false, 1},
        {"FlagSetAny, one key per bit", b.Number(4, number_field::SignatureFlags, 0x5), nullptr,
         false, 2},
        {"FlagNotSetAll", b.Number(3, number_field::SignatureFlags, 0x5), nullptr, true, 0},
        {"version bound", version(7, 2), nullptr, false, 1},
        {"version range takes one bound", b.And(version(7, 2), version(8, 3)), nullptr, false, 1},
        {"version Equal", version(0, 2), nullptr, true, 0},
        {"Or with an unkeyed side", b.Or(name(u"a.exe"), unkeyed), nullptr, true, 0},
        {"BeginsWith", path(kBeginsWith, u"/opt/"), nullptr, false, 1},
        {"EndsWith", path(kEndsWith, u".exe"), nullptr, false, 1},
        {"empty BeginsWith", path(kBeginsWith, u""), nullptr, true, 0},
        {"Like, literal prefix", path(kLike, u"/opt/*/bin/?.exe"), nullptr, false, 1},
        {"Like, literal suffix", path(kLike, u"*/bin/*.exe"), nullptr, false, 1},
        {"Like, wildcards only", path(kLike, u"*?*"), nullptr, true, 0},
        {"Like, a piece of its middle", path(kLike, u"*/bin/*"), nullptr, false, 1},
        {"Like, literal runs shorter than a piece", path(kLike, u"*/b?n/*"), nullptr, true, 0},
        {"Contains, a piece of it", path(kContains, u"/opt/"), nullptr, false, 1},
        {"Like without wildcards", path(kLike, u"/a.exe"), nullptr, false, 1},
        {"under Not", b.Not(name(u"a.exe")), nullptr, true, 0},
        {"NotEqual", b.String(kNotEqual, kName, u"a.exe"), nullptr, true, 0},
        {"NotIn", b.InList(kName, {u"a.exe"}, true), nullptr, true, 0},
        {"no exact test", unkeyed, nullptr, true, 0},
        {"In-list repeats", b.InList(kName, ListOf("a.exe; A.EXE;;a.exe", ";")), nullptr, false, 1},
        {"empty In-list never holds", b.InList(kName, {}), nullptr, false, 0},
        {"keyed exclusion", name(u"a.exe"), hash(u"1"), false, 2},
        {"unkeyed exclusion", name(u"a.exe"), unkeyed, true, 1},
        {"a failing test keeps the category whole", name(u"a.exe"), b.String(17, kVendor, u"x"),
         true, 0},
    };
    for (const Row& row : rows) {
        // Stays empty without an exclusion; a null pointer must not get into the record as a rule.
        std::vector<Ptr<IExpression>> exclusions;
        if (row.exclusion)
            exclusions.push_back(row.exclusion);
        // A tree for each row, so that the list and the key count speak of this rule alone.
        const auto tree = CategoryTree::Build({Category(1, {row.rule}, exclusions)});
        EXPECT_EQ(!tree->Index().Always().empty(), row.always) << row.what;
        EXPECT_EQ(tree->Index().KeyCount(), row.keys) << row.what;
    }
}

std::size_t FirstCharacterUnits(std::u16string_view text) {
    // A first unit from 0xD800 to 0xDBFF opens a surrogate pair: U+10400 is stored as D801 DC00
    // and gives 2, while a plain S gives 1. The text must not be empty, as its first unit is read
    // unchecked.
    return text[0] >= 0xD800 && text[0] < 0xDC00 ? 2 : 1;
}

// Values are found in the form the evaluator compares: folded on both sides, as exact
// values, prefixes and suffixes.
TEST_F(ExactValueIndexTest, FindsFoldedValues) {
    struct Row {
        const char* what;
        std::u16string rule;
        std::u16string file;
    };
    // Folding can change the length: Straße.exe has 10 units and STRASSE.EXE has 11, yet both fold
    // to strasse.exe. A key made from the unfolded text, or cut by its unfolded length, would miss
    // such files.
    const Row rows[] = {
        {"ASCII case", u"Setup.EXE", u"setup.exe"},
        {"sharp s", u"Straße.exe", u"STRASSE.EXE"},
        {"dotted capital I", u"İnstall.exe", u"i\u0307nstall.exe"},
        {"final sigma", u"ΣΥΣΤΗΜΑΣ.exe", u"συστημας.exe"},
        {"outside the BMP", u"\U00010400.exe", u"\U00010428.exe"},
        // Found by the bytes they spell, in text lists and digest lists alike.
        {"hex digits", u"ABCDEF0123456789", u"abcdef0123456789"},
        {"an odd number of hex digits", u"ABCDEF0", u"abcdef0"},
    };
    for (const Row& row : rows) {
        // Every form holds for the file of its row, so each must give one match. The pattern
        // starting with ?* drops the whole first character of the rule, since half a surrogate
        // pair would otherwise remain in it. Its star leaves room for a character that folds to
        // several: the file spelling of İnstall.exe has both i and U+0307 before nstall.exe.
        const Ptr<IExpression> tests[] = {
            b.String(kEqual, kName, row.rule),
            b.InList(kName, {u"other", row.rule}),
            b.InList(kName, {row.rule, row.rule}),  // hex digits: a list of digests
            b.String(kBeginsWith, kName, row.rule),
            b.String(kEndsWith, kName, row.rule),
            b.String(kLike, kName, row.rule + u"*"),
            b.String(kLike, kName, u"?*" + row.rule.substr(FirstCharacterUnits(row.rule))),
            b.String(kContains, kName, row.rule),
            b.String(kLike, kName, u"*" + row.rule + u"*"),
        };
        for (std::size_t t = 0; t < std::size(tests); ++t) {
            const auto tree = CategoryTree::Build({Category(1, {tests[t]})});
            // A rule on the always-evaluate list would match without any key, and the row would
            // then say nothing about finding folded values.
            ASSERT_TRUE(tree->Index().Always().empty()) << row.what << ", test " << t;
            const Outcome indexed = Indexed(*tree, File(row.file));
            EXPECT_EQ(indexed, Plain(*tree, File(row.file))) << row.what << ", test " << t;
            // Needed besides the comparison, which would also pass if both ways found nothing.
            EXPECT_EQ(indexed.matches.size(), 1u) << row.what << ", test " << t;
        }
    }
}

// Several rules of one category under different keys, and exclusions: each rule counts
// only when found, the weight is the largest of those that hold, an exclusion rules the
// category out only when one of its rules holds.
TEST_F(ExactValueIndexTest, CombinesTheRulesFoundForACategory) {
    // Category 1 has three rules under three different fields, with the weights 10, 11 and 12. The
    // other two have one rule each and an exclusion on a different field from the rule, so the
    // rule and the exclusion are found separately.
    const auto tree = CategoryTree::Build({
        Category(1, {b.String(kEqual, kName, u"a.exe"), b.String(kEqual, kPath, u"/x/a.exe"),
                     b.Number(kNumberEqual, kFormat, 4)}),
        Category(2, {b.String(kEqual, kName, u"a.exe")}, {b.String(kEqual, kPath, u"/bad")}),
        Category(3, {b.String(kBeginsWith, kPath, u"/x/")}, {b.String(kEqual, kName, u"b.exe")}),
    });
    // The names and paths are chosen so that each file meets a different set of rules; the last
    // one meets none.
    const FileInfoRecord files[] = {
        File(u"a.exe"),          File(u"a.exe", u"/x/a.exe"), File(u"c", u"/x/a.exe", 4),
        File(u"a.exe", u"/bad"), File(u"b.exe", u"/x/b"),     File(u"c", u"/x/c"),
        File(u"none", u"/none"),
    };
    // Pairs of tree index and weight, so category 1 appears as 0. The second file meets the name
    // rule (10) and the path rule (11) of category 1, and the larger counts. The third meets path
    // and format and gets 12. The fourth has the path /bad, which rules out category 2, and the
    // fifth has the name b.exe, which rules out category 3 although its path begins with /x/.
    const std::vector<std::vector<std::pair<std::size_t, std::uint32_t>>> expected = {
        {{0, 10}, {1, 10}},
        {{0, 11}, {1, 10}, {2, 10}},
        {{0, 12}, {2, 10}},
        {{0, 10}},
        {},
        {{2, 10}},
        {},
    };
    for (std::size_t i = 0; i < std::size(files); ++i) {
        const Outcome indexed = Indexed(*tree, files[i]);
        EXPECT_EQ(indexed, Plain(*tree, files[i])) << "file " << i;
        // Checked against fixed values as well, so that an error shared by both evaluations does
        // not go unseen.
        EXPECT_EQ(indexed.matches, expected[i]) << "file " << i;
    }
}

// A lower and an upper bound of one field under one And are one key, found for versions
// inside the range only; a file without a version is inside no range with a lower bound.
TEST_F(ExactValueIndexTest, FindsVersionRanges) {
    const auto version = [&](std::uint32_t op, std::uint32_t major) {
        VersionValue value;
        value.components = {major, 0, 0, 0};
        return b.Version(op, version_field::FileVersion, value);
    };
    // The same operation codes that the version rows of the posting test use.
    constexpr std::uint32_t kGreaterOrEqual = 7;
    constexpr std::uint32_t kLess = 8;
    // Category 1 takes versions from 2 up to but not including 3. Category 2 gives its bounds in
    // reverse order behind a Contains of two characters, too short for a key, so it can only be
    // found by its range. The files here have no name, so being found must not be enough to match.
    // Category 3 has an upper bound only.
    const auto tree = CategoryTree::Build({
        Category(1, {b.And(version(kGreaterOrEqual, 2), version(kLess, 3))}),
        Category(2, {b.AndN({b.String(kContains, kName, u"zz"), version(kLess, 3),
                             version(kGreaterOrEqual, 1)})}),
        Category(3, {version(kLess, 2)}),
    });
    // Makes sure that all three rules are found through their version keys and not by evaluating
    // everything.
    ASSERT_TRUE(tree->Index().Always().empty());
    // The minor number is 5, so versions fall inside the ranges and not on their bounds: 2.5 is in
    // the range from 2 to 3, and 3.5 is past every upper bound. Major 0 stands for a file whose
    // version is left unset.
    for (const std::uint32_t major : {0u, 1u, 2u, 3u, 4u}) {
        FileInfo5 info;
        if (major != 0)
            info.fileVersion.components = {major, 5, 0, 0};
        const FileInfoRecord file(info);
        EXPECT_EQ(Indexed(*tree, file), Plain(*tree, file)) << "version " << major;
    }
}

// The first matches of a tree, from several threads at once, build its index once and
// all see it whole.
TEST_F(ExactValueIndexTest, IsBuiltOnceByConcurrentFirstMatches) {
    // All 64 categories share one test, so a thread that saw the index half built would report
    // fewer matches.
    std::vector<CachedCategoryRecord> categories;
    for (std::uint8_t i = 0; i < 64; ++i)
        categories.push_back(Category(i, {b.String(kEqual, kName, u"a.exe")}));
    // Nothing may match against this tree before the threads start, or the index would be there
    // already and the race would not be tried.
    const auto tree = CategoryTree::Build(categories);
    const FileInfoRecord file = File(u"A.EXE");
    // Sized before the threads start and not changed afterwards, because each thread writes
    // through a reference to its own element. With an element each, they need no lock.
    std::vector<Outcome> outcomes(8);
    std::vector<std::thread> threads;
    for (Outcome& outcome : outcomes)
        threads.emplace_back([&] { outcome = Indexed(*tree, file); });
    // All threads must have ended before the outcomes are read, and a std::thread destroyed while
    // still joinable would terminate the program.
    for (std::thread& thread : threads)
        thread.join();
    for (const Outcome& outcome : outcomes)
        EXPECT_EQ(outcome.matches.size(), 64u);
}

// The build's scratch keeps what it holds as it grows from the heap into memory of its own
// (4.8 MB), and zeroes what it is asked to, fresh or used.
TEST(ScratchArrayTest, KeepsItsValuesAsItGrows) {
    index::ScratchArray<std::uint64_t> values;
    // A small first reservation, so that the values pushed below have to move as the array grows.
    values.Reserve(3);
    constexpr std::uint64_t kCount = 600000;
    // Each value depends on its index, so an element that is lost, repeated or moved while growing
    // shows up at its place.
    for (std::uint64_t i = 0; i < kCount; ++i)
        values.PushBack(i * 7);
    ASSERT_EQ(values.Size(), kCount);
    for (std::uint64_t i = 0; i < values.Size(); ++i)
        ASSERT_EQ(values[i], i * 7) << i;
    // Shrinks the array from 600000 elements to 5 and overwrites what remains.
    values.Assign(5, 1);
    EXPECT_EQ(std::vector<std::uint64_t>(values.begin(), values.end()),
              std::vector<std::uint64_t>(5, 1));
    // One more element than the array has held so far, over memory still carrying the old
    // multiples of 7, so zeroing only the new part would be noticed.
    values.AssignZeros(kCount + 1);
    EXPECT_EQ(std::count(values.begin(), values.end(), 0u), kCount + 1);

    // Fresh: memory of its own, and a block from the heap, which may hold old bytes.
    for (const std::uint64_t count : {2 * kCount, std::uint64_t{1000}}) {
        // With 4-byte elements the first count, 1200000, again takes 4.8 MB, while 1000 elements
        // take only 4000 bytes. Both ways of getting memory are thus tried on an array that has
        // held nothing yet.
        index::ScratchArray<std::uint32_t> fresh;
        fresh.AssignZeros(count);
        EXPECT_EQ(std::count(fresh.begin(), fresh.end(), 0u), count);
    }
}

// splitmix64, so that a seed gives the same package everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) noexcept : m_state(seed) {}
    std::uint64_t Next() noexcept {
        // The addition and the multiplications wrap modulo 2^64, which is well defined for
        // unsigned types. Only the addition changes the state; the mixing below works on a copy.
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Gives 0 to bound - 1. The bound must not be 0, as it is the divisor.
    std::uint32_t Below(std::uint32_t bound) noexcept {
        return static_cast<std::uint32_t>(Next() % bound);
    }
    // Below(100) gives 0 to 99, so 0 percent never holds and 100 percent always does. Either way
    // one number is drawn.
    bool Chance(std::uint32_t percent) noexcept { return Below(100) < percent; }
    template <class T>
    const T& Pick(const std::vector<T>& items) noexcept {
        // The list must not be empty, since its size becomes the bound of Below. The result refers
        // into the list and lives only as long as it does.
        return items[Below(static_cast<std::uint32_t>(items.size()))];
    }

private:
    std::uint64_t m_state;
};

// Small vocabularies, so that random descriptions hit often; the spellings differ in case
// and in what folding makes equal.
const std::vector<std::u16string> kNames = {
    u"setup.exe",    u"SETUP.EXE", u"straße.exe", u"STRASSE.EXE", u"İo.exe",
    u"i\u0307o.exe", u"σας",       u"ΣΑΣ",        u"tool.exe",    u""};
// Whole paths stand beside beginnings and endings such as /opt/ and .exe, because prefix, suffix
// and substring tests draw from the same list as Equal.
const std::vector<std::u16string> kPaths = {u"/opt/a/setup.exe",
                                            u"/OPT/A/SETUP.EXE",
                                            u"/usr/bin/tool.exe",
                                            u"/tmp/x",
                                            u"/opt/",
                                            u"/OPT/A/",
                                            u"SETUP.EXE",
                                            u".exe"};
// For Like only; Leaf takes these in place of kPaths when that operation comes up.
const std::vector<std::u16string> kPatterns = {
    u"/opt/*", u"*.EXE", u"*/bin/*", u"/opt/?/s?tup.exe", u"*", u"/tmp/?", u"/usr/*.exe"};
const std::vector<std::u16string> kVendors = {u"Contoso", u"CONTOSO", u"Fabrikam", u""};
const std::vector<std::u16string> kHashes = {u"aa11", u"AA11", u"bb22", u"cc33"};

// Makes random categories and file descriptions from one stream of numbers, so each result depends
// on all the calls before it, and a caller that wants the same package again must make the same
// calls in the same order. Rules are grown by Expression, which calls itself for operands and ends
// in Leaf. The n-ary form draws no numbers of its own, so it restates the rules that the same seed
// gives without it.
class RandomPackage {
public:
    RandomPackage(std::uint64_t seed, bool nary)
        : m_random(seed), m_nary(nary), m_factory(MakeExpressionFactory(nullptr)) {}

    std::vector<CachedCategoryRecord> Categories(std::uint32_t count) {
        std::vector<CachedCategoryRecord> categories;
        for (std::uint32_t i = 0; i < count; ++i) {
            CachedCategoryRecord category;
            category.id = Id(static_cast<std::uint8_t>(i));
            // The seed given to Id is only 8 bits wide and repeats after 256 categories: 0 and 256
            // both pass 0. Byte 0 takes the upper part of i, 0 for the one and 1 for the other,
            // which keeps their ids apart.
            category.id.bytes[0] = static_cast<std::uint8_t>(i >> 8);
            // From none to three, so categories without any rule occur too.
            const std::uint32_t rules = m_random.Below(4);
            for (std::uint32_t r = 0; r < rules; ++r)
                category.rules.push_back({Weight(), Rule()});
            // A quarter of the categories get one or two exclusions.
            const std::uint32_t exclusions = m_random.Chance(25) ? 1 + m_random.Below(2) : 0;
            for (std::uint32_t r = 0; r < exclusions; ++r)
                category.exclusionRules.push_back({Weight(), Rule()});
            categories.push_back(std::move(category));
        }
        return categories;
    }

    // Draws from the same lists and small ranges as Leaf does, which is what makes exact tests hit
    // often.
    FileInfoRecord Description() {
        FileInfo5 file;
        file.fileName = m_random.Pick(kNames);
        file.filePath = m_random.Pick(kPaths);
        file.vendorName = m_random.Pick(kVendors);
        file.sha256Hash = m_random.Pick(kHashes);
        file.fileFormat = m_random.Below(4);
        file.signatureFlags = m_random.Below(8);
        file.fileVersion = Version();
        file.fileFlag = m_random.Chance(50);
        return FileInfoRecord(file);
    }

private:
    // One weight in ten is the largest a 32-bit number can hold and the rest are 0 to 3, so ties,
    // zero and the upper limit all come up when the largest weight is chosen.
    std::uint32_t Weight() { return m_random.Chance(10) ? 0xFFFFFFFFu : m_random.Below(4); }

    // Mostly a major version alone, now and then with a minor, a third component or a tail.
    VersionValue Version() {
        VersionValue version;
        // Braces evaluate their items from left to right, so the three draws happen in a fixed
        // order.
        version.components = {m_random.Below(3), m_random.Chance(30) ? 5u : 0u,
                              m_random.Chance(10) ? 1u : 0u, 0};
        if (m_random.Chance(10))
            version.tail = u"beta";
        return version;
    }

    Ptr<IExpression> Rule() {
        Ptr<IExpression> rule = Expression(0);
        // Converts the finished tree as a whole, so the operators and tests are chosen before
        // their n-ary form is made.
        if (m_nary)
            rule = ConvertExpression(nullptr, *m_factory, rule.Get());
        return rule;
    }

    Ptr<IExpression> Expression(int depth) {
        // Below depth 3 a roll under 20 gives And, under 28 Or, under 33 Not, under 41 an n-ary
        // And and under 45 an n-ary Or; the other 55 in 100 give a leaf. At depth 3 only leaves
        // are made, so at most three operators are nested and the recursion ends.
        const std::uint32_t roll = m_random.Below(100);
        if (depth < 3 && roll < 45) {
            if (roll < 20)
                return b.And(Expression(depth + 1), Expression(depth + 1));
            if (roll < 28)
                return b.Or(Expression(depth + 1), Expression(depth + 1));
            if (roll < 33)
                return b.Not(Expression(depth + 1));
            // Two to four operands, filled in by the loop below.
            std::vector<Ptr<IExpression>> operands(2 + m_random.Below(3));
            for (auto& operand : operands)
                operand = Expression(depth + 1);
            return roll < 41 ? b.AndN(operands) : b.OrN(operands);
        }
        return Leaf();
    }

    // Equal in six of ten cases, else one of the codes 0 to 5, so that most text tests can be
    // given a key while other kinds still occur.
    std::uint32_t TextOperation() { return m_random.Chance(60) ? kEqual : m_random.Below(6); }

    Ptr<IExpression> Leaf() {
        // Twelve equally likely cases; names, lists and formats matter more to the index than
        // their number shows, as names and lists take two cases each.
        switch (m_random.Below(12)) {
            case 0:
            case 1:
                return b.String(TextOperation(), kName, m_random.Pick(kNames));
            case 2: {
                const std::uint32_t operation = TextOperation();
                // Only Like gets the wildcard patterns; to the other operations they would be
                // plain text that hardly fits a path.
                return b.String(operation, kPath,
                                m_random.Pick(operation == kLike ? kPatterns : kPaths));
            }
            case 3:
                return b.String(TextOperation(), kVendor, m_random.Pick(kVendors));
            case 4:
            case 5: {
                std::vector<std::u16string> members;
                // None to three members picked independently, so empty lists and repeated members
                // both occur.
                const std::uint32_t count = m_random.Below(4);
                // Must stay a reference: the field is chosen below by comparing the address of
                // pool, and a copy would never compare equal to kHashes.
                const auto& pool = m_random.Chance(50) ? kHashes : kNames;
                for (std::uint32_t i = 0; i < count; ++i)
                    members.push_back(m_random.Pick(pool));
                // One list in five is negated, a form that gets no key.
                return b.InList(&pool == &kHashes ? kSha : kName, members, m_random.Chance(20));
            }
            case 6: {
                // A number list, as the reader chains it.
                Ptr<IExpression> chain = b.Number(kNumberEqual, kFormat, m_random.Below(4));
                // Adds none to two more tests, each Or taking the chain so far as its left side;
                // values may repeat.
                for (std::uint32_t i = m_random.Below(3); i > 0; --i)
                    chain = b.Or(chain, b.Number(kNumberEqual, kFormat, m_random.Below(4)));
                return chain;
            }
            case 7:
                // Covers the operation codes 0 to 5, the flag tests among them, against masks of
                // three bits, the same range that Description gives a file.
                return b.Number(m_random.Below(6), number_field::SignatureFlags, m_random.Below(8));
            case 8:
                // Operation codes 6 to 9, which include the two bounds, 7 and 8, used by the
                // version tests above.
                return b.Version(6 + m_random.Below(4), version_field::FileVersion, Version());
            case 9:
                return b.FileFlag();
            case 10:
                // Now and then a test that fails to evaluate, reached for some names only.
                if (m_random.Chance(1))
                    return b.And(b.String(kEqual, kName, m_random.Pick(kNames)),
                                 b.String(9, kVendor, u"x"));
                return b.Number(kNumberEqual, number_field::Domain, m_random.Below(2));
            default:
                return b.String(kEqual, kSha, m_random.Pick(kHashes));
        }
    }

    Random m_random;
    bool m_nary;
    Builder b;
    Ptr<IExpressionFactory3> m_factory;
};

TEST_F(ExactValueIndexTest, MatchesAsThePlainEvaluationOfEveryCategory) {
    constexpr std::uint32_t kCategories = 300;
    constexpr std::uint32_t kDescriptions = 2000;
    for (const std::uint64_t seed : {1u, 2u, 3u, 4u}) {
        for (const bool nary : {false, true}) {
            // Built anew for each form, which starts the stream again at the seed.
            RandomPackage package(seed, nary);
            // The categories are drawn first and the descriptions continue the same stream, so
            // changing kCategories changes the descriptions too.
            const auto tree = CategoryTree::Build(package.Categories(kCategories));
            const auto& index = tree->Index();
            // Most rules are posted, so the comparison is about the index's choices.
            ASSERT_LT(index.Always().size() * 2, tree->Image().Rules().size());
            // These two counters guard the test itself: they show that the outcomes compared are
            // not mostly empty or all failures.
            std::size_t hits = 0;
            std::size_t failures = 0;
            for (std::uint32_t i = 0; i < kDescriptions; ++i) {
                const FileInfoRecord file = package.Description();
                const Outcome indexed = Indexed(*tree, file);
                // Compares codes, matches and weights at once, so a failing test must also fail
                // through the index, and with the same code.
                ASSERT_EQ(indexed, Plain(*tree, file))
                    << "seed " << seed << (nary ? ", n-ary" : "") << ", description " << i;
                // A failed outcome has no matches and so is never counted as a hit.
                hits += indexed.matches.empty() ? 0 : 1;
                failures += indexed.rc == oqa::sOk ? 0 : 1;
            }
            // More than 1000 of the 2000 descriptions must match some category; two empty results
            // would agree without proving much.
            EXPECT_GT(hits, kDescriptions / 2) << "seed " << seed;
            EXPECT_LT(failures, kDescriptions) << "seed " << seed;
        }
    }
}

}  // namespace
}  // namespace fc::testing

/*
 * Generates packages whose content is fully determined by category count and mix.
 * GenerateSyntheticPackage calls MakeCategory for each index; that seeds a Random from the index
 * and lets MakeRule pick kinds of test, decide which of them pass for the hit description, and
 * have AddTests write them. All draws of a category come from one stream, so adding, removing or
 * reordering a draw changes everything after it in that category, but no other category. The
 * lookup functions at the end give the names, alias values and hit indexes that belong to the
 * generated data.
 */
#include "generator/synthetic_package.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "generator/synthetic_descriptions.h"

namespace fc::bench {
namespace {

// splitmix64: small, fast and the same on every machine.
class Random {
public:
    explicit Random(std::uint64_t seed) noexcept : m_state(seed) {}

    // Advances the state by a fixed odd step and mixes a copy, so equal seeds give equal
    // sequences.
    std::uint64_t Next() noexcept {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // The bound must not be zero. The result lies between 0 and bound - 1.
    std::uint32_t Below(std::uint32_t bound) noexcept {
        return static_cast<std::uint32_t>(Next() % bound);
    }
    // Chance(20) is true for draws 0 to 19 of 100. One draw is consumed whatever the percentage.
    bool Chance(std::uint32_t percent) noexcept { return Below(100) < percent; }
    template <class T, std::size_t N>
    const T& Pick(const std::array<T, N>& items) noexcept {
        // Returns a reference into the caller's array. Callers pass temporary arrays, so the item
        // has to be copied within the same full expression, as AddTests does.
        return items[Below(N)];
    }

private:
    std::uint64_t m_state;
};

// One in a hundred categories is made to match the hit description.
constexpr std::uint32_t kHitEvery = 100;
// Hits are 37, 137, 237 and so on. They all end in 7, so a hit category is neither a parent nor a
// child.
constexpr std::uint32_t kHitRemainder = 37;
// Vendors of the other categories; their texts never match the hit description.
constexpr std::uint32_t kVendorCount = 20;
// Every tenth category is the parent of the next few.
constexpr std::uint32_t kParentEvery = 10;
// Must stay below kParentEvery - 1 or so that a child is not itself a parent: category 10 has
// children 11 to 14, and the next parent is 20.
constexpr std::uint32_t kChildrenPerParent = 4;
// Shared by CategoryName and CategoryIndexOf, so that a generated name can be turned back into its
// index. The trailing space is part of it.
constexpr char kNamePrefix[] = "Synthetic ";

// A kind stands for a field, an operation and a pool of values. A new kind needs a case in
// AddTests and a row in a mix table, and an entry in TestCountOf if it adds more than one test.
enum class TestKind {
    NameEqual,
    NameIn,
    NameEndsWith,
    PathLike,
    PathBeginsWith,
    VendorEqual,
    ProductContains,
    HashIn,
    VersionRange,  // two tests: GreaterOrEqual and Less
    FlagSet,
    FormatIn,
    PackageEqual,
};

// Shares are relative weights. PickFrom adds them up, so a table need not total 100.
struct KindShare {
    TestKind kind;
    std::uint32_t share;
};

// How often each kind of test appears, roughly as in hand-written packages: names and
// paths first, then hashes, flags and versions.
constexpr std::array<KindShare, 11> kKindMix = {{
    {TestKind::NameEqual, 14},
    {TestKind::NameIn, 6},
    {TestKind::NameEndsWith, 10},
    {TestKind::PathLike, 12},
    {TestKind::PathBeginsWith, 12},
    {TestKind::VendorEqual, 8},
    {TestKind::ProductContains, 6},
    {TestKind::HashIn, 10},
    {TestKind::VersionRange, 8},
    {TestKind::FlagSet, 10},
    {TestKind::FormatIn, 4},
}};

// Flag bits and format numbers share one table, so a value can occur twice: Catalog and
// FormatElfSharedObject are both 2. SignedAndTrusted is the union of 0x1 and 0x4.
const std::vector<SyntheticAlias> kAliases = {
    {"Signed", 0x1},
    {"Catalog", 0x2},
    {"Trusted", 0x4},
    {"SignedAndTrusted", 0x5},
    {"EvCertificate", 0x8},
    {"FormatOther", 0},
    {"FormatElfExecutable", 1},
    {"FormatElfSharedObject", 2},
    {"FormatScript", 3},
    {"FormatPe", 4},
    {"FormatMachO", 5},
};

// An allow-list policy: what is allowed is named by hash, file name and package, a few
// directories and patterns, and a few version ranges and signature requirements.
constexpr std::array<KindShare, 8> kAllowListMix = {{
    {TestKind::HashIn, 30},
    {TestKind::NameEqual, 12},
    {TestKind::NameIn, 12},
    {TestKind::PackageEqual, 16},
    {TestKind::PathBeginsWith, 12},
    {TestKind::PathLike, 8},
    {TestKind::VersionRange, 5},
    {TestKind::FlagSet, 5},
}};

// Draws a number below the total and walks the rows, subtracting shares. In kKindMix a roll of 17
// passes NameEqual (14), leaving 3, which is below the 6 of NameIn.
template <std::size_t N>
TestKind PickFrom(const std::array<KindShare, N>& mix, Random& random) {
    std::uint32_t total = 0;
    for (const KindShare& row : mix)
        total += row.share;
    std::uint32_t roll = random.Below(total);
    for (const KindShare& row : mix) {
        if (roll < row.share)
            return row.kind;
        roll -= row.share;
    }
    return mix.back().kind;
}

// AllowList and Distinct draw from the same table; they part in MakeRule, where the pass or fail
// of each kind is decided.
TestKind PickKind(Mix mix, Random& random) {
    return mix == Mix::Mixed ? PickFrom(kKindMix, random) : PickFrom(kAllowListMix, random);
}

// Whether the test names one application (rather than a property many share).
bool NamesOneApplication(TestKind kind) noexcept {
    switch (kind) {
        case TestKind::HashIn:
        case TestKind::NameEqual:
        case TestKind::NameIn:
        case TestKind::PackageEqual:
            return true;
        default:
            return false;
    }
}

// One draw yields up to 16 digits, lowest four bits first, so a 64-digit hash takes four draws.
std::string HexDigits(Random& random, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    while (text.size() < count) {
        std::uint64_t value = random.Next();
        for (int i = 0; i < 16 && text.size() < count; ++i, value >>= 4)
            text.push_back(kDigits[value & 0xF]);
    }
    return text;
}

// Changes ASCII letters only, independent of the locale; digits, spaces and dashes stay.
std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// What one category's tests are made from.
struct TestContext {
    std::uint32_t index;
    std::uint32_t vendor;
    Random& random;

    // Putting the index into a value ties it to one category, whereas VendorText is shared by
    // every twentieth category.
    std::string Number() const { return std::to_string(index); }
    std::string VendorText() const { return "vendor" + std::to_string(vendor); }
};

SyntheticTest Single(TestField field, TestOperation operation, std::string value) {
    return {field, operation, {std::move(value)}};
}

// Appends the tests of one kind. When passes is true, the values fit the hit description, often in
// another letter case so that folding is exercised; otherwise at least one added test fails for
// it. Values are drawn from the category's stream, and the number of draws differs by kind and
// outcome.
void AddTests(TestKind kind, bool passes, TestContext& c, std::vector<SyntheticTest>& tests) {
    Random& r = c.random;
    switch (kind) {
        case TestKind::NameEqual:
            tests.push_back(Single(
                TestField::FileName, TestOperation::Equal,
                passes ? r.Pick(std::array<std::string, 3>{"Setup.exe", "SETUP.EXE", "setup.exe"})
                       : "Tool" + c.Number() + ".exe"));
            return;
        case TestKind::NameIn: {
            SyntheticTest test{TestField::FileName, TestOperation::In, {}};
            // Gives 4 to 12 names that differ from the hit's file name.
            const std::uint32_t count = 4 + r.Below(9);
            for (std::uint32_t i = 0; i < count; ++i)
                test.values.push_back("tool" + c.Number() + "-" + std::to_string(i) + ".exe");
            // Adds the matching name to the others, at any position from the front to the very
            // end; with 4 names there are five places. A matching entry is thus not tied to one
            // end of the list.
            if (passes)
                test.values.insert(test.values.begin() + r.Below(count + 1), "setup.exe");
            tests.push_back(std::move(test));
            return;
        }
        case TestKind::NameEndsWith:
            tests.push_back(
                Single(TestField::FileName, TestOperation::EndsWith,
                       passes ? r.Pick(std::array<std::string, 3>{".exe", "up.EXE", "Setup.exe"})
                              : r.Pick(std::array<std::string, 3>{".dll", ".msi",
                                                                  "-" + c.Number() + ".exe"})));
            return;
        case TestKind::PathLike:
            // The passing patterns all fit /opt/contoso/office/bin/Setup.exe once case is folded:
            // in s?tup.exe the question mark stands for the e. The failing ones need another
            // vendor directory or a product directory with this category's number.
            tests.push_back(Single(
                TestField::FilePath, TestOperation::Like,
                passes ? r.Pick(std::array<std::string, 4>{
                             "/opt/contoso/*/bin/*.exe", "*/OFFICE/bin/*",
                             "/opt/contoso/office/bin/s?tup.exe", "*/bin/setup*"})
                       : r.Pick(std::array<std::string, 3>{
                             "/opt/" + c.VendorText() + "/*/bin/*.exe",
                             "*/product" + c.Number() + "/bin/*",
                             "/opt/" + c.VendorText() + "/product" + c.Number() + "/bin/?*.dll"})));
            return;
        case TestKind::PathBeginsWith:
            tests.push_back(Single(TestField::FilePath, TestOperation::BeginsWith,
                                   passes ? r.Pick(std::array<std::string, 3>{
                                                "/opt/contoso/", "/OPT/Contoso/office/", "/opt/"})
                                          : r.Pick(std::array<std::string, 2>{
                                                "/opt/" + c.VendorText() + "/",
                                                "/usr/lib/product" + c.Number() + "/"})));
            return;
        case TestKind::VendorEqual:
            tests.push_back(
                Single(TestField::VendorName, TestOperation::Equal,
                       passes ? r.Pick(std::array<std::string, 2>{kHitVendor, Upper(kHitVendor)})
                              : "Vendor" + std::to_string(c.vendor) + " Inc"));
            return;
        case TestKind::ProductContains:
            tests.push_back(
                Single(TestField::ProductName, TestOperation::Contains,
                       passes ? r.Pick(std::array<std::string, 3>{"Office", "suite", "Contoso"})
                              : "Product" + c.Number()));
            return;
        case TestKind::HashIn: {
            SyntheticTest test{TestField::Sha256, TestOperation::In, {}};
            const std::uint32_t count = 3 + r.Below(6);
            for (std::uint32_t i = 0; i < count; ++i)
                test.values.push_back(HexDigits(r, 64));
            // Replaces one of the 3 to 8 random hashes, so the list keeps its length. This comes
            // before the upper-casing below, which then covers the matching hash too.
            if (passes)
                test.values[r.Below(count)] = kHitSha256;
            // Some packages write hashes in upper case; both sides fold.
            if (r.Chance(20)) {
                for (std::string& value : test.values)
                    value = Upper(value);
            }
            tests.push_back(std::move(test));
            return;
        }
        case TestKind::VersionRange: {
            using Range = std::pair<const char*, const char*>;
            // The hit's file version is 2.5.1.0. It lies within 2.5 to 2.6, but fails 1.0 to 2.5
            // at the upper bound and 2.6 to 3.0 at the lower one. A failing range may therefore
            // still contain one passing test.
            const Range range = passes ? r.Pick(std::array<Range, 3>{
                                             {{"2.0", "3.0"}, {"2.5", "2.6"}, {"1.0", "10.0"}}})
                                       : r.Pick(std::array<Range, 3>{
                                             {{"3.0", "4.0"}, {"1.0", "2.5"}, {"2.6", "3.0"}}});
            tests.push_back(
                Single(TestField::FileVersion, TestOperation::GreaterOrEqual, range.first));
            tests.push_back(Single(TestField::FileVersion, TestOperation::Less, range.second));
            return;
        }
        case TestKind::FlagSet:
            // The hit's flags are 0x5, which contain Signed (0x1), Trusted (0x4) and both
            // together, but neither Catalog (0x2) nor EvCertificate (0x8).
            tests.push_back(Single(
                TestField::SignatureFlags, TestOperation::FlagSet,
                passes ? r.Pick(std::array<std::string, 3>{"Signed", "Trusted", "SignedAndTrusted"})
                       : r.Pick(std::array<std::string, 2>{"EvCertificate", "Catalog"})));
            return;
        case TestKind::PackageEqual:
            tests.push_back(
                Single(TestField::PackageName, TestOperation::Equal,
                       passes ? r.Pick(std::array<std::string, 2>{kHitPackage, Upper(kHitPackage)})
                              : "package-" + c.Number()));
            return;
        case TestKind::FormatIn: {
            SyntheticTest test{TestField::FileFormat, TestOperation::In, {}};
            // Every passing list contains FormatPe, the hit's format, and no failing list does.
            if (passes) {
                test.values = r.Pick(
                    std::array<std::vector<std::string>, 3>{{{"FormatPe"},
                                                             {"FormatPe", "FormatMachO"},
                                                             {"FormatElfExecutable", "FormatPe"}}});
            } else {
                test.values = r.Pick(std::array<std::vector<std::string>, 2>{
                    {{"FormatElfExecutable", "FormatElfSharedObject"}, {"FormatScript"}}});
            }
            tests.push_back(std::move(test));
            return;
        }
    }
}

// Must agree with the number of tests AddTests appends, because MakeRule sizes a rule with it
// before any test exists.
std::uint32_t TestCountOf(TestKind kind) noexcept {
    return kind == TestKind::VersionRange ? 2 : 1;
}

SyntheticRule MakeRule(bool mustPass, Mix mix, TestContext& context) {
    Random& r = context.random;
    // Mixed rules get 2 to 4 tests, allow-list rules 1 or 2.
    const std::uint32_t wanted = mix == Mix::Mixed ? 2 + r.Below(3) : 1 + r.Below(2);
    std::vector<TestKind> kinds;
    std::uint32_t count = 0;
    while (count < wanted) {
        const TestKind kind = PickKind(mix, r);
        // Rejects a repeated kind, and a version range when only one place is left. The loop still
        // ends, since both tables have more single-test kinds than a rule can hold.
        if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end() ||
            count + TestCountOf(kind) > wanted)
            continue;
        kinds.push_back(kind);
        count += TestCountOf(kind);
    }

    // A rule of a category that must not match the hit description gets at least one kind
    // of test that fails for it; the others pass or fail at random.
    std::vector<bool> passes(kinds.size(), true);
    if (!mustPass) {
        // Chance comes first so that a draw is made for each kind under every mix. Under Distinct,
        // kinds that name one application then fail regardless of the draw.
        for (std::size_t i = 0; i < kinds.size(); ++i)
            passes[i] = r.Chance(50) && !(mix == Mix::Distinct && NamesOneApplication(kinds[i]));
        // Forces one kind to fail even if all draws said pass. The list is not empty here, as at
        // least one test is wanted; with a single kind, that one fails.
        passes[r.Below(static_cast<std::uint32_t>(kinds.size()))] = false;
    }

    SyntheticRule rule;
    // Below(81) gives 0 to 80, so weights run from 10 to 90.
    rule.weight = static_cast<std::int32_t>(10 + r.Below(81));
    for (std::size_t i = 0; i < kinds.size(); ++i)
        AddTests(kinds[i], passes[i], context, rule.tests);
    // The binary form is possible only with exactly two tests, which may come from a single
    // version range. AppendRule writes other rules as AndN.
    rule.binaryAnd = rule.tests.size() == 2 && r.Chance(50);
    return rule;
}

// Formats two draws as 8-4-4-4-12 hexadecimal digits: 36 characters, plus the terminator in text.
// It seeds its own Random, so making an id takes no draws from the category's stream.
std::string IdText(std::uint32_t index) {
    Random random(0xfca7'0000'0000ull + index);
    const std::uint64_t high = random.Next();
    const std::uint64_t low = random.Next();
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx",
                  static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                  static_cast<unsigned>(high & 0xFFFF), static_cast<unsigned>(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

SyntheticCategory MakeCategory(std::uint32_t index, std::uint32_t categoryCount, Mix mix) {
    SyntheticCategory category;
    category.index = index;
    category.id = IdText(index);
    category.name = CategoryName(index);
    category.matchesHit = MatchesHitDescription(index);

    // The index is widened before the shift so that its high bits are kept, and distinct indexes
    // give distinct seeds.
    Random random(0x5eed'0000'0000ull ^ (static_cast<std::uint64_t>(index) << 8));
    TestContext context{index, 1 + index % kVendorCount, random};
    const std::uint32_t roll = random.Below(100);
    // Half of the categories get one rule, 35% get two and 15% three.
    const std::uint32_t ruleCount = roll < 50 ? 1 : roll < 85 ? 2 : 3;
    for (std::uint32_t i = 0; i < ruleCount; ++i)
        category.rules.push_back(MakeRule(category.matchesHit, mix, context));

    if (index % kParentEvery == 0) {
        // The second condition cuts the children off at the end of the package: with 12
        // categories, category 10 has only child 11.
        for (std::uint32_t child = index + 1;
             child <= index + kChildrenPerParent && child < categoryCount; ++child)
            category.children.push_back(child);
    }
    return category;
}

}  // namespace

const std::vector<SyntheticAlias>& Aliases() {
    return kAliases;
}

// Searches by exact, case-sensitive name and throws when there is no such alias.
std::uint32_t AliasValue(const std::string& name) {
    for (const SyntheticAlias& alias : kAliases) {
        if (name == alias.name)
            return alias.value;
    }
    throw std::out_of_range("unknown alias " + name);
}

bool MatchesHitDescription(std::uint32_t index) noexcept {
    return index % kHitEvery == kHitRemainder;
}

// Pads to six digits, so 37 becomes "Synthetic 000037"; larger indexes simply get longer.
std::string CategoryName(std::uint32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%06u", kNamePrefix, index);
    return name;
}

// Inverse of CategoryName. "Synthetic 000037" gives 37, while the bare prefix, another prefix or a
// non-digit after it gives nothing. The number is not checked against the size of a package.
std::optional<std::uint32_t> CategoryIndexOf(std::string_view name) {
    const std::string_view prefix = kNamePrefix;
    if (!name.starts_with(prefix) || name.size() == prefix.size())
        return std::nullopt;
    std::uint32_t index = 0;
    for (const char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9')
            return std::nullopt;
        index = index * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return index;
}

SyntheticPackage GenerateSyntheticPackage(std::uint32_t categoryCount, Mix mix) {
    SyntheticPackage package;
    package.categories.reserve(categoryCount);
    // Categories are pushed in index order, so a category's position equals its index, which the
    // child references rely on. A larger package of the same mix begins with the same categories,
    // except that a parent near the old end may gain children.
    for (std::uint32_t index = 0; index < categoryCount; ++index)
        package.categories.push_back(MakeCategory(index, categoryCount, mix));
    return package;
}

// Gives the words that the generator program's --mix option accepts.
const char* MixName(Mix mix) noexcept {
    switch (mix) {
        case Mix::AllowList:
            return "allow";
        case Mix::Distinct:
            return "distinct";
        case Mix::Mixed:
            break;
    }
    return "mixed";
}

// These texts become the field attribute in the package XML. A value outside the enumeration gives
// an empty text.
const char* FieldName(TestField field) noexcept {
    switch (field) {
        case TestField::FileName:
            return "File.Name";
        case TestField::FilePath:
            return "File.Path";
        case TestField::VendorName:
            return "Vendor.Name";
        case TestField::ProductName:
            return "Product.Name";
        case TestField::Sha256:
            return "File.Sha256Hash";
        case TestField::FileVersion:
            return "File.Version";
        case TestField::SignatureFlags:
            return "Signature.Flags";
        case TestField::FileFormat:
            return "File.Format";
        case TestField::PackageName:
            return "Package.Name";
    }
    return "";
}

// AppendTest uses the result as an element name, so each text must be a valid XML name.
const char* OperationName(TestOperation operation) noexcept {
    switch (operation) {
        case TestOperation::Equal:
            return "Equal";
        case TestOperation::In:
            return "In";
        case TestOperation::Like:
            return "Like";
        case TestOperation::BeginsWith:
            return "BeginsWith";
        case TestOperation::EndsWith:
            return "EndsWith";
        case TestOperation::Contains:
            return "Contains";
        case TestOperation::GreaterOrEqual:
            return "GreaterOrEqual";
        case TestOperation::Less:
            return "Less";
        case TestOperation::FlagSet:
            return "FlagSet";
    }
    return "";
}

}  // namespace fc::bench

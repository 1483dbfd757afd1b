#pragma once
// A synthetic category package for the benchmarks: N categories whose rules mix the tests
// real packages use, in one of three mixes (Mix): the hand-written mix of names, path
// patterns, prefixes and suffixes, SHA-256 lists, version ranges, flag tests, vendor and
// product texts, 2 to 4 tests per rule under And or AndN; or an allow-list policy, mostly
// hash and name lists and package names, 1 or 2 tests per rule, in two variants.
//
// The package is built around two file descriptions (synthetic_descriptions.h): about 1% of
// the categories match the "hit" description, and no category matches the "miss"
// description. Tests of the other categories pass for the hit description at random, but
// every rule of theirs holds at least one test that fails for it, so matching does real,
// partial work. The same seed always gives the same package.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fc::bench {

// The file properties the synthetic rules test, by their names in package files.
enum class TestField {
    FileName,        // "File.Name"
    FilePath,        // "File.Path"
    VendorName,      // "Vendor.Name"
    ProductName,     // "Product.Name"
    Sha256,          // "File.Sha256Hash"
    FileVersion,     // "File.Version"
    SignatureFlags,  // "Signature.Flags"
    FileFormat,      // "File.Format"
    PackageName,     // "Package.Name"
};

enum class Mix {
    // Names and paths first, then hashes, flags and versions, as in hand-written packages.
    Mixed,
    // An allow-list policy: about 70% of the tests hash lists, file names and name lists
    // and package names, 20% path prefixes and patterns, 10% version ranges and flag tests.
    AllowList,
    // The allow-list policy in which, as in a real one, the tests that name one
    // application (hash lists, file names and name lists, package names) pass for the hit
    // description only in the categories that match it; the shared properties (path
    // prefixes and patterns, version ranges, flags) of the other categories still pass for
    // it at random.
    Distinct,
};

// "mixed", "allow" or "distinct"; the name of a mix in file and benchmark names.
const char* MixName(Mix mix) noexcept;

enum class TestOperation {
    Equal,
    In,
    Like,
    BeginsWith,
    EndsWith,
    Contains,
    GreaterOrEqual,
    Less,
    FlagSet
};

// One test of one property. Number values are alias names of the package (see Aliases()),
// version values are dotted texts; In has one value per list member, the others one value.
struct SyntheticTest {
    TestField field;
    TestOperation operation;
    std::vector<std::string> values;
};

// One rule: the conjunction of its tests, written as a binary And when `binaryAnd` is set
// (exactly two tests), else as AndN.
struct SyntheticRule {
    std::int32_t weight = 0;
    bool binaryAnd = false;
    std::vector<SyntheticTest> tests;  // in document order
};

struct SyntheticCategory {
    std::uint32_t index = 0;
    std::string id;  // 36-character text form
    std::string name;
    std::vector<SyntheticRule> rules;
    std::vector<std::uint32_t> children;  // indexes of child categories
    bool matchesHit = false;              // whether the hit description matches it
};

struct SyntheticAlias {
    const char* name;
    std::uint32_t value;
};

struct SyntheticPackage {
    std::vector<SyntheticCategory> categories;
};

// The aliases the index file defines and number values name.
const std::vector<SyntheticAlias>& Aliases();
// The value of an alias; throws std::out_of_range for an unknown name.
std::uint32_t AliasValue(const std::string& name);

// Whether the category of that index matches the hit description (about 1% do).
bool MatchesHitDescription(std::uint32_t index) noexcept;

// The category name of an index, and the index of a name (nullopt for another name).
std::string CategoryName(std::uint32_t index);
std::optional<std::uint32_t> CategoryIndexOf(std::string_view name);

// Builds the package of `categoryCount` categories.
SyntheticPackage GenerateSyntheticPackage(std::uint32_t categoryCount, Mix mix = Mix::Mixed);

// The field's name in package files.
const char* FieldName(TestField field) noexcept;
// The operation's element name in package files.
const char* OperationName(TestOperation operation) noexcept;

}  // namespace fc::bench

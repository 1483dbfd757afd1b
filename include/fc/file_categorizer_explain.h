#pragma once
// Why a file belongs to its categories: an explanation of one match request, answered by
// the file categorizer (QueryInterface for IFileCategorizerExplain::Id). A host that does
// not ask for it is unaffected.
//
// The explanation evaluates the categorizer's categories against the file exactly as
// MatchCategories does (same comparisons, same short-circuits, same exclusion and weight
// rules) and reports, for every matching category in MatchCategories' order, the rule
// that gave its weight and the tests that decided that rule. On request it also reports
// the categories that did not match, each with the first failed test of every rule (the
// "nearest miss"), or the exclusion rule that ruled the category out.
//
// Tests are named by their place in the rule: a path such as "AndN[2] > In" lists the
// logical nodes from the root, each with the position of the operand taken (counted from
// 1, in the order the operands stand in the package; the module holds them last first),
// and ends with the test's operation. A number list (In or NotIn over a number field,
// which the package reader builds as a chain of Equal or NotEqual tests) is reported as
// the one In or NotIn test it was written as.
//
// Values are the compared ones: texts case-folded, numbers in decimal, versions as their
// text. The explanation uses no result cache and changes none.
//
// Threads: Explain may run concurrently with matching and lookups; like them it must not
// overlap SetCategories or RestoreState. Types cross the interface as C++ standard
// library types: host and module must be built against the same standard library.

#include <cstdint>
#include <string>
#include <vector>

#include "fc/category.h"
#include "fc/expression.h"
#include "fc/file_info.h"
#include "oqa/object.h"

namespace fc {

// One test of a rule as it was decided for the file.
struct ExplainedTest {
    std::string path;       // "AndN[2] > In"; a test at the root is its operation alone
    std::string field;      // "File.Name", "Signature.Flags", ...; "Category.Id", "File.Flag"
    std::string operation;  // "Equal", "Like", "In", "FlagSet", ...; "Listed", "Set"
    ValueKind kind = ValueKind::String;
    // The rule's value: one text, or every member of a list (sorted). Numbers in decimal.
    std::vector<std::u16string> values;
    // The file's value as compared: the folded text, the version text, the number in
    // decimal, the listed category ids (comma-separated), "1" or "0" for the flag.
    std::u16string record;
    bool holds = false;    // the test's own outcome
    bool negated = false;  // under an odd number of Not nodes
};

// One rule of a category with the tests that decided its outcome, in the order they stand
// in the package.
struct ExplainedRule {
    std::uint32_t index = 0;   // in the category's rule (or exclusion-rule) list, from 1
    std::uint32_t weight = 0;  // the stored weight (the bits of the signed weight)
    bool exclusion = false;    // an exclusion rule
    bool holds = false;
    std::vector<ExplainedTest> tests;
};

struct ExplainedCategory {
    CategoryId id;
    std::u16string name;
    std::u16string description;
    bool matched = false;
    std::uint32_t weight = 0;  // matched: the category's weight
    // Matched: the one rule that gave the weight (the first matching rule of the largest
    // weight). Not matched: the exclusion rule that held, alone; otherwise every rule, each
    // with the first (in package order) of the tests that made it fail.
    std::vector<ExplainedRule> rules;
};

struct ExplainRequest {
    bool misses = false;  // also explain the categories that did not match
};

struct Explanation {
    std::vector<ExplainedCategory> categories;  // the matches, in MatchCategories' order
    std::vector<ExplainedCategory> misses;      // with ExplainRequest::misses, in tree order
};

struct IFileCategorizerExplain : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x5E2D7A41;
    // Replaces *explanation. Fails as MatchCategories fails (0x8000006B before categories
    // are set, a rule's failure code); on failure *explanation is left as it was. Null
    // gives 0x80000046.
    virtual oqa::result_t Explain(const FileInfo5& file, const ExplainRequest& request,
                                  Explanation* explanation) noexcept = 0;  // slot 3

protected:
    ~IFileCategorizerExplain() = default;
};

}  // namespace fc

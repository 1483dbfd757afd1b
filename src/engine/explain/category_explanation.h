#pragma once
// The explanation of one file against a list of categories: which categories match, with
// which weight and why, in the order MatchCategories hands them out.
//
// Data flow: the caller lists its categories (ExplainSubject, borrowing their rules'
// expressions); every category is evaluated with an ExplainVisitor exactly as matching
// evaluates it (exclusion rules first, up to the first that holds; then every rule; the
// weight is the largest of the matching rules'), and the matches are ordered by weight
// descending, then id ascending. Nothing here may differ from matching: a difference
// would explain a result the categorizer does not give.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/file_info/file_info_record.h"
#include "fc/category.h"
#include "fc/expression.h"
#include "fc/file_categorizer_explain.h"

namespace fc {

struct ExplainSubjectRule {
    std::uint32_t weight = 0;           // compared unsigned
    IExpression* expression = nullptr;  // borrowed
};

// One category as the categorizer holds it, in its tree order.
struct ExplainSubject {
    CategoryId id;
    std::u16string_view name;
    std::u16string_view description;
    std::vector<ExplainSubjectRule> rules;
    std::vector<ExplainSubjectRule> exclusionRules;
};

// Throws what evaluating a rule throws; nothing is returned then.
Explanation ExplainCategories(std::span<const ExplainSubject> subjects,
                              const FileInfoRecord& record, const ExplainRequest& request);

}  // namespace fc

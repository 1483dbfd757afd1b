#pragma once
// Explanations as the CLI shows them: JSON for scripts, an indented tree for people.

#include <ostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "fc/fc.h"

namespace fcat {

// The categorizer's explanation of a description. Throws Failure on a module error (or
// when the module does not answer IFileCategorizerExplain).
fc::Explanation Explain(fc::IFileCategorizer5& categorizer, const fc::FileInfo5& file,
                        const fc::ExplainRequest& request);

// {"index", "weight", "exclusion", "holds", "tests": [{"path", "field", "operation",
// "value", "record", "holds", "negated"}]}; values of number tests are numbers, of
// lists arrays.
nlohmann::json ToJson(const fc::ExplainedRule& rule);
// {"id", "name", "weight", "rule"} for a match, {"id", "name", "excluded", "rules"} for a
// miss.
nlohmann::json ToJson(const fc::ExplainedCategory& category);
// {"categories": [...], "misses": [...]}.
nlohmann::json ToJson(const fc::Explanation& explanation);

// Adds "weight" and the deciding "rule" of category `id` to a category's JSON object, when
// the explanation has the category among its matches.
void AddDecidingRule(nlohmann::json& category, const fc::Explanation& explanation,
                     const fc::CategoryId& id);

// One category with its rules and tests, indented by `indent` blanks.
void PrintCategory(std::ostream& out, const fc::ExplainedCategory& category, int indent = 0);
// The matches, then (when present) the misses.
void PrintExplanation(std::ostream& out, const fc::Explanation& explanation);

// The rule as one line: "rule 2 (weight 10): OrN[1] > Like Package.Name "gcc-*" ...".
std::string RuleSummary(const fc::ExplainedRule& rule);

}  // namespace fcat

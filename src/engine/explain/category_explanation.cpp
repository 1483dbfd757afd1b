#include "engine/explain/category_explanation.h"

#include <algorithm>
#include <optional>

#include "engine/explain/explain_visitor.h"

namespace fc {

namespace {

ExplainedRule Explained(std::size_t index, const ExplainSubjectRule& rule, bool exclusion,
                        detail::RuleOutcome outcome) {
    ExplainedRule explained;
    explained.index = static_cast<std::uint32_t>(index + 1);
    explained.weight = rule.weight;
    explained.exclusion = exclusion;
    explained.holds = outcome.holds;
    explained.tests = std::move(outcome.tests);
    return explained;
}

// The category's explanation; `wantMiss` keeps what a category that does not match needs.
ExplainedCategory ExplainCategory(const ExplainSubject& subject, detail::ExplainVisitor& visitor,
                                  bool wantMiss) {
    ExplainedCategory category;
    category.id = subject.id;
    category.name = subject.name;
    category.description = subject.description;
    for (std::size_t i = 0; i < subject.exclusionRules.size(); ++i) {
        detail::RuleOutcome outcome = visitor.Evaluate(subject.exclusionRules[i].expression, 0);
        if (outcome.holds) {
            category.rules.push_back(
                Explained(i, subject.exclusionRules[i], true, std::move(outcome)));
            return category;
        }
    }
    std::optional<ExplainedRule> deciding;
    std::vector<ExplainedRule> failed;
    for (std::size_t i = 0; i < subject.rules.size(); ++i) {
        const ExplainSubjectRule& rule = subject.rules[i];
        // A miss keeps the first test that failed.
        detail::RuleOutcome outcome = visitor.Evaluate(rule.expression, wantMiss ? 1 : 0);
        if (outcome.holds) {
            if (!deciding || rule.weight > deciding->weight)
                deciding = Explained(i, rule, false, std::move(outcome));
        } else if (wantMiss && !deciding) {
            failed.push_back(Explained(i, rule, false, std::move(outcome)));
        }
    }
    if (deciding) {
        category.matched = true;
        category.weight = deciding->weight;
        category.rules.push_back(std::move(*deciding));
    } else {
        category.rules = std::move(failed);
    }
    return category;
}

}  // namespace

Explanation ExplainCategories(std::span<const ExplainSubject> subjects,
                              const FileInfoRecord& record, const ExplainRequest& request) {
    detail::ExplainVisitor visitor(record);
    Explanation explanation;
    for (const ExplainSubject& subject : subjects) {
        ExplainedCategory category = ExplainCategory(subject, visitor, request.misses);
        if (category.matched)
            explanation.categories.push_back(std::move(category));
        else if (request.misses)
            explanation.misses.push_back(std::move(category));
    }
    std::stable_sort(explanation.categories.begin(), explanation.categories.end(),
                     [](const ExplainedCategory& a, const ExplainedCategory& b) {
                         if (a.weight != b.weight)
                             return a.weight > b.weight;
                         return a.id < b.id;
                     });
    return explanation;
}

}  // namespace fc

/*
 * Evaluates the categories of a tree against one file record and reports the deciding rule of
 * those that match, and, on request, what kept the others from matching. ExplainCategories walks
 * the nodes with one shared RuleExplainer, while ExplainCategory applies a node's exclusion rules
 * and then its inclusion rules. Names and descriptions are added only to categories that stay in
 * the answer.
 */
#include "engine/explain/category_explanation.h"

#include <algorithm>
#include <optional>
#include <span>

#include "engine/explain/rule_explainer.h"

namespace fc {

namespace {

// Both lists of a category are numbered from 1, so a rule's index identifies it only together with
// the list it came from.
enum class RuleList { Inclusion, Exclusion };

ExplainedRule Explained(std::size_t index, const image::Rule& rule, RuleList list,
                        detail::RuleOutcome outcome) {
    // The index is one-based for the reader: the rule at position 0 is reported as rule 1.
    ExplainedRule explained;
    explained.index = static_cast<std::uint32_t>(index + 1);
    explained.weight = rule.weight;
    explained.exclusion = list == RuleList::Exclusion;
    explained.holds = outcome.holds;
    explained.tests = std::move(outcome.tests);
    return explained;
}

// The category's explanation without its texts; `wantMiss` keeps what a category that
// does not match needs.
ExplainedCategory ExplainCategory(const image::CategoryImage& image, const CategoryNode& node,
                                  detail::RuleExplainer& explainer, bool wantMiss) {
    ExplainedCategory category;
    category.id = node.id;
    const std::span<const image::Rule> exclusions = image.ExclusionRules(node);
    for (std::size_t i = 0; i < exclusions.size(); ++i) {
        detail::RuleOutcome outcome = explainer.Evaluate(exclusions[i], 0);
        if (outcome.holds) {
            // An exclusion that holds ends the evaluation: it becomes the only rule reported, and
            // matched is not set.
            category.rules.push_back(
                Explained(i, exclusions[i], RuleList::Exclusion, std::move(outcome)));
            return category;
        }
    }
    std::optional<ExplainedRule> deciding;
    std::vector<ExplainedRule> failed;
    const std::span<const image::Rule> rules = image.InclusionRules(node);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const image::Rule& rule = rules[i];
        // A miss keeps the first test that failed.
        detail::RuleOutcome outcome = explainer.Evaluate(rule, wantMiss ? 1 : 0);
        if (outcome.holds) {
            // Strictly greater, so the earliest of equally heavy rules is reported. With matching
            // weights 10, 30 and 30 the second rule decides.
            if (!deciding || rule.weight > deciding->weight)
                deciding = Explained(i, rule, RuleList::Inclusion, std::move(outcome));
        } else if (wantMiss && !deciding) {
            // Failed rules matter only while nothing has matched; once a rule decides, those
            // collected so far are dropped.
            failed.push_back(Explained(i, rule, RuleList::Inclusion, std::move(outcome)));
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

Explanation ExplainCategories(const CategoryTree& tree, const FileInfoRecord& record,
                              const ExplainRequest& request) {
    detail::RuleExplainer explainer(tree.Image(), record);
    Explanation explanation;
    for (const CategoryNode& node : tree.Nodes()) {
        ExplainedCategory category = ExplainCategory(tree.Image(), node, explainer, request.misses);
        // A miss nobody asked for is dropped before its texts are read.
        if (!category.matched && !request.misses)
            continue;
        category.name = tree.Name(node);
        category.description = tree.Description(node);
        if (category.matched)
            explanation.categories.push_back(std::move(category));
        else
            explanation.misses.push_back(std::move(category));
    }
    // Only the matches are sorted; the misses keep tree order.
    std::stable_sort(explanation.categories.begin(), explanation.categories.end(),
                     [](const ExplainedCategory& a, const ExplainedCategory& b) {
                         if (a.weight != b.weight)
                             return a.weight > b.weight;
                         return a.id < b.id;
                     });
    return explanation;
}

}  // namespace fc

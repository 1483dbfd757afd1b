#include "engine/explain/tree_explanation.h"

#include <vector>

#include "engine/explain/category_explanation.h"

namespace fc {

namespace {

std::vector<ExplainSubjectRule> SubjectRules(const std::vector<RuleEntry>& entries) {
    std::vector<ExplainSubjectRule> rules;
    rules.reserve(entries.size());
    for (const RuleEntry& entry : entries)
        rules.push_back({entry.weight, entry.expression.Get()});
    return rules;
}

}  // namespace

Explanation ExplainTree(const CategoryTree& tree, const FileInfoRecord& record,
                        const ExplainRequest& request) {
    std::vector<ExplainSubject> subjects;
    subjects.reserve(tree.Size());
    for (const CategoryNode& node : tree.Nodes()) {
        subjects.push_back({node.id, node.name, node.description, SubjectRules(node.rules),
                            SubjectRules(node.exclusionRules)});
    }
    return ExplainCategories(subjects, record, request);
}

}  // namespace fc

#include "engine/explain/tree_explanation.h"

#include <vector>

#include "engine/explain/category_explanation.h"

namespace fc {

// The tree's categories as the explanation reads them. They borrow from the tree, which is
// only watched: a source is used for a request only while the request holds its tree.
struct TreeExplainer::Source {
    std::weak_ptr<const CategoryTree> tree;
    std::vector<ExplainSubject> subjects;
};

namespace {

std::vector<ExplainSubjectRule> SubjectRules(const std::vector<RuleEntry>& entries) {
    std::vector<ExplainSubjectRule> rules;
    rules.reserve(entries.size());
    for (const RuleEntry& entry : entries)
        rules.push_back({entry.weight, entry.expression.Get()});
    return rules;
}

}  // namespace

std::shared_ptr<const TreeExplainer::Source> TreeExplainer::SourceFor(const CategoryTreePtr& tree) {
    const std::lock_guard lock(m_mutex);
    if (m_source && m_source->tree.lock() == tree)
        return m_source;
    auto source = std::make_shared<Source>();
    source->tree = tree;
    source->subjects.reserve(tree->Size());
    for (const CategoryNode& node : tree->Nodes()) {
        source->subjects.push_back({node.id, node.name, node.description, SubjectRules(node.rules),
                                    SubjectRules(node.exclusionRules)});
    }
    m_source = std::move(source);
    return m_source;
}

Explanation TreeExplainer::Explain(const CategoryTreePtr& tree, const FileInfoRecord& record,
                                   const ExplainRequest& request) {
    const std::shared_ptr<const Source> source = SourceFor(tree);
    return ExplainCategories(source->subjects, record, request);
}

}  // namespace fc

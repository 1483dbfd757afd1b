#include "engine/explain/tree_explanation.h"

#include <string>
#include <vector>

#include "engine/explain/category_explanation.h"
#include "engine/image/image_expressions.h"

namespace fc {

// The tree's categories as the explanation reads them: the image's rules rebuilt as
// expression objects (as the cache reader builds them), names and descriptions as texts.
// The tree is only watched: a source serves a request only while the request holds its
// tree.
struct TreeExplainer::Source {
    std::weak_ptr<const CategoryTree> tree;
    std::vector<oqa::Ptr<IExpression>> expressions;
    std::vector<std::u16string> texts;  // never grows after it is filled: subjects view it
    std::vector<ExplainSubject> subjects;
};

std::shared_ptr<const TreeExplainer::Source> TreeExplainer::SourceFor(
    const CategoryTreePtr& tree, ICategoryFactory& categoryFactory) {
    const std::lock_guard lock(m_mutex);
    if (m_source && m_source->tree.lock() == tree)
        return m_source;
    auto source = std::make_shared<Source>();
    source->tree = tree;
    const image::CategoryImage& image = tree->Image();
    const auto rules = [&](std::span<const image::Rule> entries) {
        std::vector<ExplainSubjectRule> made;
        for (const image::Rule& rule : entries) {
            source->expressions.push_back(image::MakeExpression(image, rule.root, categoryFactory));
            made.push_back({rule.weight, source->expressions.back().Get()});
        }
        return made;
    };
    const auto nodes = tree->Nodes();
    source->texts.reserve(nodes.size() * 2);
    source->subjects.reserve(nodes.size());
    for (const CategoryNode& node : nodes) {
        source->texts.push_back(tree->Name(node));
        source->texts.push_back(tree->Description(node));
        const std::u16string& name = source->texts[source->texts.size() - 2];
        source->subjects.push_back({node.id, name, source->texts.back(),
                                    rules(image.InclusionRules(node)),
                                    rules(image.ExclusionRules(node))});
    }
    m_source = std::move(source);
    return m_source;
}

Explanation TreeExplainer::Explain(const CategoryTreePtr& tree, const FileInfoRecord& record,
                                   const ExplainRequest& request,
                                   ICategoryFactory& categoryFactory) {
    const std::shared_ptr<const Source> source = SourceFor(tree, categoryFactory);
    return ExplainCategories(source->subjects, record, request);
}

}  // namespace fc

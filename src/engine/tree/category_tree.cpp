#include "engine/tree/category_tree.h"

#include <algorithm>

#include "engine/categorizer/trace_origins.h"
#include "oqa/exception.h"

namespace fc {

namespace origin = categorizer_origin;

std::shared_ptr<const CategoryTree> CategoryTree::Build(std::vector<CachedCategoryRecord> records) {
    std::vector<CategoryNode> nodes;
    nodes.reserve(records.size());
    for (auto& record : records) {
        nodes.push_back(CategoryNode{record.id,
                                     std::move(record.name),
                                     std::move(record.description),
                                     std::move(record.rules),
                                     std::move(record.exclusionRules),
                                     std::move(record.childIds),
                                     {},
                                     {}});
    }
    auto tree = std::make_shared<CategoryTree>(std::move(nodes));
    tree->Link();
    return tree;
}

const CategoryNode* CategoryTree::FindById(const CategoryId& id) const noexcept {
    const auto found = std::find_if(m_nodes.begin(), m_nodes.end(),
                                    [&](const auto& node) { return node.id == id; });
    return found == m_nodes.end() ? nullptr : &*found;
}

void CategoryTree::Link() {
    std::vector<CategoryNode*> byId;
    byId.reserve(m_nodes.size());
    for (auto& node : m_nodes)
        byId.push_back(&node);
    // Stable, so that among equal ids the first in tree order is found.
    const auto lessById = [](const CategoryNode* a, const CategoryNode* b) {
        return a->id < b->id;
    };
    std::stable_sort(byId.begin(), byId.end(), lessById);

    for (auto& node : m_nodes) {
        for (const CategoryId& childId : node.childIds) {
            if (childId == node.id)
                throw oqa::CheckFailedException(origin::kFileCategorizer, origin::kSelfChildLine);
            const auto found =
                std::lower_bound(byId.begin(), byId.end(), childId,
                                 [](const CategoryNode* candidate, const CategoryId& id) {
                                     return candidate->id < id;
                                 });
            if (found == byId.end() || (*found)->id != childId)
                throw oqa::CheckFailedException(origin::kFileCategorizer,
                                                origin::kUnknownChildLine);
            CategoryNode* child = *found;
            child->parents.push_back(&node);
            node.children.push_back(child);
        }
    }
}

}  // namespace fc

#include "engine/tree/category_tree.h"

#include <algorithm>

#include "engine/cache/categories_writer.h"
#include "engine/categorizer/trace_origins.h"
#include "engine/storage/memory_range.h"
#include "oqa/exception.h"

namespace fc {

namespace origin = categorizer_origin;

std::shared_ptr<const CategoryTree> CategoryTree::FromImage(image::CategoryImage image) {
    auto tree = std::make_shared<CategoryTree>(std::move(image));
    tree->Link();
    return tree;
}

std::shared_ptr<const CategoryTree> CategoryTree::Build(
    const std::vector<CachedCategoryRecord>& records) {
    const std::vector<std::uint8_t> bytes = detail::EncodeCategoryRecords(records);
    return FromImage(image::DecodeCategoryImage(bytes, nullptr));
}

const CategoryNode* CategoryTree::FindById(const CategoryId& id) const noexcept {
    const auto nodes = Nodes();
    const auto found =
        std::find_if(nodes.begin(), nodes.end(), [&](const auto& node) { return node.id == id; });
    return found == nodes.end() ? nullptr : &*found;
}

std::u16string CategoryTree::Name(const CategoryNode& node) const {
    return storage::DecodeUtf8Range(m_image.Text(node.name));
}

std::u16string CategoryTree::Description(const CategoryNode& node) const {
    return storage::DecodeUtf8Range(m_image.Text(node.description));
}

void CategoryTree::Link() {
    const auto nodes = Nodes();
    std::vector<const CategoryNode*> byId;
    byId.reserve(nodes.size());
    for (const auto& node : nodes)
        byId.push_back(&node);
    // Stable, so that among equal ids the first in tree order is found.
    std::stable_sort(byId.begin(), byId.end(),
                     [](const CategoryNode* a, const CategoryNode* b) { return a->id < b->id; });

    m_children.reserve(m_image.ChildIds().size());
    std::vector<std::uint32_t> parentCount(nodes.size() + 1, 0);
    for (const auto& node : nodes) {
        for (const CategoryId& childId : m_image.ChildIdsOf(node)) {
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
            m_children.push_back(*found);
            ++parentCount[IndexOf(**found)];
        }
    }
    // Parents in tree order: a counting pass, then the nodes again in order.
    m_parentStart.assign(nodes.size() + 1, 0);
    for (std::size_t i = 0; i < nodes.size(); ++i)
        m_parentStart[i + 1] = m_parentStart[i] + parentCount[i];
    m_parents.resize(m_children.size());
    std::vector<std::uint32_t> filled(m_parentStart.begin(), m_parentStart.end() - 1);
    for (const auto& node : nodes) {
        for (const CategoryNode* child : Children(node))
            m_parents[filled[IndexOf(*child)]++] = &node;
    }
}

}  // namespace fc

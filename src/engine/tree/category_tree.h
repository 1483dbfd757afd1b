#pragma once
// The categories of a cache file, in file order, linked to their parents and children.
// A tree never changes once built; it is shared (std::shared_ptr<const CategoryTree>) by
// the categorizer and by every category object and enumerator handed out from it, so any
// number of threads may read it.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "engine/tree/category_node.h"
#include "fc/category.h"

namespace fc {

class CategoryTree {
public:
    // One node per record, in order, linked to its parents and children by the records'
    // child ids. A record that lists its own id, or an id that no record has, throws
    // oqa::CheckFailedException (0x80000151).
    static std::shared_ptr<const CategoryTree> Build(std::vector<CachedCategoryRecord> records);

    std::span<const CategoryNode> Nodes() const noexcept { return m_nodes; }
    std::size_t Size() const noexcept { return m_nodes.size(); }

    // The first node in tree order with the id (a linear search), or null.
    const CategoryNode* FindById(const CategoryId& id) const noexcept;

    // Unlinked nodes; use Build.
    explicit CategoryTree(std::vector<CategoryNode> nodes) : m_nodes(std::move(nodes)) {}

private:
    void Link();

    // Never resized after linking: nodes refer to each other by address.
    std::vector<CategoryNode> m_nodes;
};

using CategoryTreePtr = std::shared_ptr<const CategoryTree>;

}  // namespace fc

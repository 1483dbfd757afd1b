#pragma once
// The categories of a cache file, in file order, linked to their parents and children.
// A tree holds the compiled image of the file (engine/image) and the index over its
// exact-value tests (engine/index), built by the first match that needs it (so that
// restoring or writing a tree that is replaced before it matches never pays for it), and
// never changes otherwise;
// it is shared (std::shared_ptr<const CategoryTree>) by the categorizer and by every
// category object and enumerator handed out from it, so any number of threads may read it.
// Releasing a tree frees a handful of blocks.

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/cache/cache_file.h"
#include "engine/image/category_image.h"
#include "engine/index/exact_value_index.h"
#include "engine/tree/category_node.h"
#include "fc/category.h"

namespace fc {

class CategoryTree {
public:
    // The tree of an image, linked by the categories' child ids, with its index. A category
    // that lists its own id, or an id that no category has, throws
    // oqa::CheckFailedException (0x80000151).
    static std::shared_ptr<const CategoryTree> FromImage(image::CategoryImage image);
    // The tree of records (encoded as a cache file would hold them, then decoded).
    static std::shared_ptr<const CategoryTree> Build(
        const std::vector<CachedCategoryRecord>& records);

    std::span<const CategoryNode> Nodes() const noexcept { return m_image.Categories(); }
    std::size_t Size() const noexcept { return Nodes().size(); }
    const image::CategoryImage& Image() const noexcept { return m_image; }
    // Built on first use, once, whichever thread asks first; the others wait for it.
    const index::ExactValueIndex& Index() const;

    // The first node in tree order with the id (a linear search), or null.
    const CategoryNode* FindById(const CategoryId& id) const noexcept;

    // In the order of the node's child ids (repeats kept).
    std::span<const CategoryNode* const> Children(const CategoryNode& node) const noexcept {
        return {m_children.data() + node.firstChildId, node.childCount};
    }
    // In tree order of the parents, a parent listed once per child id naming the node.
    std::span<const CategoryNode* const> Parents(const CategoryNode& node) const noexcept {
        const std::size_t index = IndexOf(node);
        return {m_parents.data() + m_parentStart[index],
                m_parentStart[index + 1] - m_parentStart[index]};
    }

    std::u16string Name(const CategoryNode& node) const;
    std::u16string Description(const CategoryNode& node) const;

    // Unlinked; use FromImage.
    explicit CategoryTree(image::CategoryImage image) : m_image(std::move(image)) {}
    CategoryTree(const CategoryTree&) = delete;
    CategoryTree& operator=(const CategoryTree&) = delete;

private:
    void Link();
    std::size_t IndexOf(const CategoryNode& node) const noexcept {
        return static_cast<std::size_t>(&node - Nodes().data());
    }

    image::CategoryImage m_image;
    mutable std::once_flag m_indexBuilt;
    mutable index::ExactValueIndex m_index;       // refers to m_image; the tree is never moved
    std::vector<const CategoryNode*> m_children;  // one per child id of the image
    std::vector<std::uint32_t> m_parentStart;     // per node, into m_parents; one more at the end
    std::vector<const CategoryNode*> m_parents;
};

using CategoryTreePtr = std::shared_ptr<const CategoryTree>;

}  // namespace fc

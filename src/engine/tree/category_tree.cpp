#include "engine/tree/category_tree.h"

#include <algorithm>

#include "engine/cache/categories_writer.h"
#include "engine/storage/memory_range.h"
#include "framework/exception.h"
#include "framework/trace_origins.h"

namespace fc {

std::shared_ptr<const CategoryTree> CategoryTree::FromImage(image::CategoryImage image) {
    auto tree = std::make_shared<CategoryTree>(std::move(image));
    tree->Link();
    return tree;
}

const index::ExactValueIndex& CategoryTree::Index() const {
    std::call_once(m_indexBuilt, [this] { m_index = index::ExactValueIndex::Build(m_image); });
    return m_index;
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
    return storage::DecodeUtf8Range(m_image.Text(node.Name()));
}

std::u16string CategoryTree::Description(const CategoryNode& node) const {
    return storage::DecodeUtf8Range(m_image.Text(node.Description()));
}

namespace {

// An id as two integers whose order is the ids' byte-wise order, with the node's index
// after them, so that among equal ids the first in tree order comes first.
struct IdKey {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::uint32_t index = 0;

    friend bool operator<(const IdKey& a, const IdKey& b) noexcept {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        return a.index < b.index;
    }
};

std::uint64_t BigEndian64(const std::uint8_t* bytes) noexcept {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

IdKey KeyOf(const CategoryId& id, std::uint32_t index) noexcept {
    return {BigEndian64(id.bytes.data()), BigEndian64(id.bytes.data() + 8), index};
}

}  // namespace

void CategoryTree::Link() {
    const auto nodes = Nodes();
    std::vector<IdKey> byId;
    byId.reserve(nodes.size());
    for (std::uint32_t i = 0; i < nodes.size(); ++i)
        byId.push_back(KeyOf(nodes[i].id, i));
    std::sort(byId.begin(), byId.end());

    m_children.reserve(m_image.ChildIds().size());
    std::vector<std::uint32_t> parentCount(nodes.size() + 1, 0);
    for (const auto& node : nodes) {
        for (const CategoryId& childId : m_image.ChildIdsOf(node)) {
            if (childId == node.id)
                throw oqa::CheckFailedException(origin::kFileCategorizer,
                                                origin::categorizer_line::kSelfChild);
            const IdKey wanted = KeyOf(childId, 0);
            const auto found = std::lower_bound(byId.begin(), byId.end(), wanted);
            if (found == byId.end() || found->high != wanted.high || found->low != wanted.low)
                throw oqa::CheckFailedException(origin::kFileCategorizer,
                                                origin::categorizer_line::kUnknownChild);
            m_children.push_back(&nodes[found->index]);
            ++parentCount[found->index];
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

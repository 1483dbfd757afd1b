#include "engine/tree/category_tree.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include <xxhash.h>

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

std::uint64_t Word64(const std::uint8_t* bytes) noexcept {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The nodes' positions by id: open addressing, at most half full, each slot holding its
// node's position + 1 (0 is empty) and the id's first eight bytes, so that a probe reads a
// node only when those agree. The first node of an id in tree order is the one found.
class NodesById {
public:
    explicit NodesById(std::span<const CategoryNode> nodes) : m_nodes(nodes) {
        std::size_t size = 16;
        while (size < 2 * nodes.size())
            size *= 2;
        m_slots.assign(size, Slot{});
        m_mask = size - 1;
        for (std::uint32_t i = 0; i < nodes.size(); ++i) {
            const CategoryId& id = nodes[i].id;
            const std::uint64_t tag = Word64(id.bytes.data());
            std::size_t at = SlotOf(id);
            while (m_slots[at].position != 0) {
                if (m_slots[at].tag == tag && nodes[m_slots[at].position - 1].id == id)
                    break;  // a later node of the same id: the first stays
                at = (at + 1) & m_mask;
            }
            if (m_slots[at].position == 0)
                m_slots[at] = {tag, i + 1};
        }
    }

    static constexpr std::uint32_t kNotFound = 0xFFFFFFFF;

    // The position of the first node with this id, or kNotFound.
    std::uint32_t Find(const CategoryId& id) const noexcept {
        const std::uint64_t tag = Word64(id.bytes.data());
        for (std::size_t at = SlotOf(id);; at = (at + 1) & m_mask) {
            const Slot& slot = m_slots[at];
            if (slot.position == 0)
                return kNotFound;
            if (slot.tag == tag && m_nodes[slot.position - 1].id == id)
                return slot.position - 1;
        }
    }

private:
    struct Slot {
        std::uint64_t tag = 0;
        std::uint32_t position = 0;
    };

    std::size_t SlotOf(const CategoryId& id) const noexcept {
        return static_cast<std::size_t>(XXH3_64bits(id.bytes.data(), id.bytes.size())) & m_mask;
    }

    std::span<const CategoryNode> m_nodes;
    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
};

}  // namespace

void CategoryTree::Link() {
    const auto nodes = Nodes();
    const NodesById byId(nodes);

    m_children.reserve(m_image.ChildIds().size());
    std::vector<std::uint32_t> parentCount(nodes.size() + 1, 0);
    for (const auto& node : nodes) {
        for (const CategoryId& childId : m_image.ChildIdsOf(node)) {
            if (childId == node.id)
                throw oqa::CheckFailedException(origin::kFileCategorizer,
                                                origin::categorizer_line::kSelfChild);
            const std::uint32_t found = byId.Find(childId);
            if (found == NodesById::kNotFound)
                throw oqa::CheckFailedException(origin::kFileCategorizer,
                                                origin::categorizer_line::kUnknownChild);
            m_children.push_back(&nodes[found]);
            ++parentCount[found];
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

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

std::uint64_t HashId(const CategoryId& id) noexcept {
    return XXH3_64bits(id.bytes.data(), id.bytes.size());
}

// Ids hashed this many ahead of their lookup, their slots fetched meanwhile: the table
// misses the caches on nearly every probe of a large tree.
constexpr std::size_t kHashAhead = 8;

// The hashes of ids `idAt(0)` to `idAt(count - 1)`, each found kHashAhead ahead of its
// use, when its slot in the table at `slots` is fetched.
template <class IdAt>
class IdHashes {
public:
    IdHashes(IdAt idAt, std::size_t count, const void* slots, std::size_t mask,
             std::size_t slotSize) noexcept
        : m_idAt(idAt),
          m_count(count),
          m_slots(static_cast<const char*>(slots)),
          m_mask(mask),
          m_slotSize(slotSize) {
        for (std::size_t i = 0; i < kHashAhead && i < count; ++i)
            Fetch(i);
    }

    // The hash of id `i` (ids are taken in order).
    std::uint64_t Take(std::size_t i) noexcept {
        const std::uint64_t hash = m_hashes[i % kHashAhead];
        if (i + kHashAhead < m_count)
            Fetch(i + kHashAhead);
        return hash;
    }

private:
    void Fetch(std::size_t i) noexcept {
        const std::uint64_t hash = HashId(m_idAt(i));
        m_hashes[i % kHashAhead] = hash;
        __builtin_prefetch(m_slots + (hash & m_mask) * m_slotSize);
    }

    IdAt m_idAt;
    std::size_t m_count;
    const char* m_slots;
    std::size_t m_mask;
    std::size_t m_slotSize;
    std::uint64_t m_hashes[kHashAhead] = {};
};

// The nodes' positions by id: open addressing, at most half full, each slot holding its
// node's position + 1 (0 is empty) and the top 32 bits of the id's hash, so that a probe
// reads a node only when those agree. The first node of an id in tree order is the one
// found.
class NodesById {
public:
    explicit NodesById(std::span<const CategoryNode> nodes) : m_nodes(nodes) {
        std::size_t size = 16;
        while (size < 2 * nodes.size())
            size *= 2;
        m_slots.assign(size, Slot{});
        m_mask = size - 1;
        IdHashes hashes([nodes](std::size_t i) -> const CategoryId& { return nodes[i].id; },
                        nodes.size(), m_slots.data(), m_mask, sizeof(Slot));
        for (std::uint32_t i = 0; i < nodes.size(); ++i) {
            const std::uint64_t hash = hashes.Take(i);
            const CategoryId& id = nodes[i].id;
            const auto tag = static_cast<std::uint32_t>(hash >> 32);
            std::size_t at = hash & m_mask;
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

    // The position of the first node with this id (of hash `hash`), or kNotFound.
    std::uint32_t Find(const CategoryId& id, std::uint64_t hash) const noexcept {
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t at = hash & m_mask;; at = (at + 1) & m_mask) {
            const Slot& slot = m_slots[at];
            if (slot.position == 0)
                return kNotFound;
            if (slot.tag == tag && m_nodes[slot.position - 1].id == id)
                return slot.position - 1;
        }
    }

    const void* Slots() const noexcept { return m_slots.data(); }
    std::size_t Mask() const noexcept { return m_mask; }
    static constexpr std::size_t kSlotSize = 8;

private:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t position = 0;
    };
    static_assert(sizeof(Slot) == kSlotSize);

    std::span<const CategoryNode> m_nodes;
    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
};

}  // namespace

void CategoryTree::Link() {
    const auto nodes = Nodes();
    const std::span<const CategoryId> childIds = m_image.ChildIds();
    m_parentStart.assign(nodes.size() + 1, 0);
    if (childIds.empty())
        return;
    const NodesById byId(nodes);

    m_children.reserve(childIds.size());
    std::vector<std::uint32_t> parentCount(nodes.size() + 1, 0);
    IdHashes hashes([childIds](std::size_t i) -> const CategoryId& { return childIds[i]; },
                    childIds.size(), byId.Slots(), byId.Mask(), NodesById::kSlotSize);
    std::size_t next = 0;
    for (const auto& node : nodes) {
        for (const CategoryId& childId : m_image.ChildIdsOf(node)) {
            const std::uint64_t hash = hashes.Take(next++);
            if (childId == node.id)
                throw oqa::CheckFailedException(origin::kFileCategorizer,
                                                origin::categorizer_line::kSelfChild);
            const std::uint32_t found = byId.Find(childId, hash);
            if (found == NodesById::kNotFound)
                throw oqa::CheckFailedException(origin::kFileCategorizer,
                                                origin::categorizer_line::kUnknownChild);
            m_children.push_back(&nodes[found]);
            ++parentCount[found];
        }
    }
    // Parents in tree order: a counting pass, then the nodes again in order.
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

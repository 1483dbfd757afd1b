/*
 * Keeps records in a deque and finds them through a separate table of positions and hash tags. Add
 * makes room first, then probes for the id, then stores the record and fills the slot. Growing
 * rebuilds only the table, so record pointers stay valid.
 */
#include "package/data_index.h"

#include <functional>

#include "framework/check.h"
#include "framework/exception.h"
#include "framework/text.h"

namespace fc::storage {

std::u16string_view DataIndex::StoreText(std::string_view utf8) {
    // One unit per byte is enough: UTF-8 sequences of one to three bytes give one unit, those of
    // four bytes give two.
    auto* units = static_cast<char16_t*>(
        m_memory.allocate(utf8.size() * sizeof(char16_t), alignof(char16_t)));
    const std::optional<std::size_t> converted = oqa::Utf8ToUtf16Into(utf8, units);
    if (!converted)
        OQA_THROW_CODE(oqa::eInvalidArgument, "Invalid UTF-8 text");
    return {units, *converted};
}

namespace {

std::uint32_t TagOf(std::size_t hash) noexcept {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
}

}  // namespace

std::size_t DataIndex::SlotOf(const CategoryId& id) const noexcept {
    const std::size_t hash = std::hash<CategoryId>{}(id);
    const std::uint32_t tag = TagOf(hash);
    // The mask needs a table size that is a power of two, and the loop ends only because an empty
    // slot exists. Callers must rule out an empty table first. With 64 slots, probing goes from 63
    // to 0.
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& at = m_slots[slot];
        if (at.position == 0 || (at.tag == tag && m_records[at.position - 1].id == id))
            return slot;
    }
}

void DataIndex::Grow() {
    std::vector<Slot> slots(m_slots.empty() ? 64 : 2 * m_slots.size(), Slot{0, 0});
    // The empty table goes in first, because SlotOf probes m_slots.
    m_slots.swap(slots);
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        const CategoryId& id = m_records[i].id;
        m_slots[SlotOf(id)] = {static_cast<std::uint32_t>(i + 1),
                               TagOf(std::hash<CategoryId>{}(id))};
    }
}

CategoryRecord* DataIndex::Add(CategoryRecord record) {
    // Grows before probing, since growth would make a slot number stale: the 33rd record takes 64
    // slots to 128.
    if (2 * (m_records.size() + 1) > m_slots.size())
        Grow();
    const std::size_t slot = SlotOf(record.id);
    if (m_slots[slot].position != 0)
        return nullptr;
    const std::uint32_t tag = TagOf(std::hash<CategoryId>{}(record.id));
    // The deque passes its memory on, so the record's lists move into the index. The slot is
    // filled afterwards, so a throw here leaves no slot without a record.
    CategoryRecord& added = m_records.emplace_back(std::move(record));
    m_slots[slot] = {static_cast<std::uint32_t>(m_records.size()), tag};
    return &added;
}

CategoryRecord* DataIndex::Find(const CategoryId& id) noexcept {
    if (m_slots.empty())
        return nullptr;
    const std::uint32_t at = m_slots[SlotOf(id)].position;
    return at ? &m_records[at - 1] : nullptr;
}

const CategoryRecord* DataIndex::Find(const CategoryId& id) const noexcept {
    return const_cast<DataIndex*>(this)->Find(id);
}

}  // namespace fc::storage

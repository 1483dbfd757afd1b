#pragma once
// The in-memory category index of one package: its category records in the order of first
// definition, with unique lookup by id. Built once by one thread (under the storage
// object's lock), never changed afterwards, then read by any number of threads.
//
// The records, their texts and lists live in the index's own memory and their rules, when
// the category factory offers one, in an arena the index keeps (rules/rule_arena.h), so
// that releasing the index frees a few blocks rather than every value one by one.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory_resource>
#include <string_view>
#include <utility>
#include <vector>

#include "fc/category.h"
#include "fc/rule.h"
#include "oqa/ptr.h"
#include "rules/rule_arena.h"

namespace fc::storage {

// Borrowed: a rule lives as long as the index, kept alive by one of the index's arenas or
// by a reference the index holds (HoldRule).
using RuleVector = std::pmr::vector<IRule*>;

// A record's lists live in the memory of its index (see DataIndex::Add); a record made
// elsewhere uses the default memory until it is added.
struct CategoryRecord {
    using allocator_type = std::pmr::polymorphic_allocator<>;

    CategoryRecord() = default;
    explicit CategoryRecord(const allocator_type& memory)
        : childIds(memory), parentIds(memory), rules(memory) {}
    CategoryRecord(CategoryRecord&& other, const allocator_type& memory)
        : id(other.id),
          name(other.name),
          description(other.description),
          childIds(std::move(other.childIds), memory),
          parentIds(std::move(other.parentIds), memory),
          rules(std::move(other.rules), memory) {}
    CategoryRecord(CategoryRecord&&) = default;

    CategoryId id;
    std::u16string_view name;                // in the index's text store (or static)
    std::u16string_view description;         // likewise
    std::pmr::vector<CategoryId> childIds;   // one per ChildCategory element, repetitions kept
    std::pmr::vector<CategoryId> parentIds;  // one per child link naming this record
    // The category's rules in document order; the category has a rule list once the first
    // rule is added, that is when this is not empty.
    RuleVector rules;
};

class DataIndex {
public:
    DataIndex() = default;
    DataIndex(const DataIndex&) = delete;
    DataIndex& operator=(const DataIndex&) = delete;

    // Keeps an arena that records' rules live in for as long as the index lives.
    void KeepArena(fc::detail::ArenaRef arena) { m_arenas.push_back(std::move(arena)); }
    // Keeps a rule that no arena of the index keeps alive.
    void HoldRule(oqa::Ptr<IRule> rule) { m_heldRules.push_back(std::move(rule)); }

    // The UTF-8 text converted into the index's memory, for a record's name or description;
    // invalid UTF-8 throws CheckResultFailedException 0x80000046.
    std::u16string_view StoreText(std::string_view utf8);

    // Adds the record and returns it; null (the index unchanged) when the id is present.
    // Records never move: returned pointers stay valid for the life of the index.
    CategoryRecord* Add(CategoryRecord record);

    CategoryRecord* Find(const CategoryId& id) noexcept;
    const CategoryRecord* Find(const CategoryId& id) const noexcept;

    std::size_t Size() const noexcept { return m_records.size(); }
    // In insertion order.
    CategoryRecord& At(std::size_t index) noexcept { return m_records[index]; }
    const CategoryRecord& At(std::size_t index) const noexcept { return m_records[index]; }

private:
    // The slot of the id in the table: its record's position + 1, or the empty slot (0)
    // where it would go.
    std::size_t SlotOf(const CategoryId& id) const noexcept;
    void Grow();

    // First, so that they go last: what the records point into goes after them.
    std::vector<fc::detail::ArenaRef> m_arenas;
    std::vector<oqa::Ptr<IRule>> m_heldRules;
    // The texts, the records and their lists: freed together with the index, never one by
    // one, so that releasing a large index leaves the heap no crowd of small free blocks.
    std::pmr::monotonic_buffer_resource m_memory;
    std::pmr::deque<CategoryRecord> m_records{&m_memory};
    // Open addressing, at most half full: a record's position (+1; 0 is empty) and the high
    // half of its id's hash, so that probing reads a record only when the hashes agree.
    struct Slot {
        std::uint32_t position;
        std::uint32_t tag;
    };
    std::vector<Slot> m_slots;
};

}  // namespace fc::storage

#pragma once
// The in-memory category index of one package: its category records in the order of first
// definition, with unique lookup by id. Built once by one thread (under the storage
// object's lock), never changed afterwards, then read by any number of threads.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fc/category.h"
#include "fc/rule.h"
#include "oqa/ptr.h"
#include "rules/rule_arena.h"

namespace fc::storage {

using RuleVector = std::vector<oqa::Ptr<IRule>>;

struct CategoryRecord {
    CategoryId id;
    std::u16string name;
    std::u16string description;
    std::vector<CategoryId> childIds;   // one per ChildCategory element, repetitions kept
    std::vector<CategoryId> parentIds;  // one per child link naming this record
    // The category's rules in document order; absent until the first rule is added.
    std::shared_ptr<RuleVector> rules;
};

class DataIndex {
public:
    // Keeps the arena that the records' rules live in for as long as the index lives.
    void KeepArena(fc::detail::ArenaRef arena) noexcept { m_arena = std::move(arena); }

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
    // First, so that it goes last: the records' references into it go before it.
    fc::detail::ArenaRef m_arena;
    std::deque<CategoryRecord> m_records;
    std::unordered_map<CategoryId, std::size_t> m_positions;
};

}  // namespace fc::storage

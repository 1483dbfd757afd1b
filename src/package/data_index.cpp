#include "package/data_index.h"

#include <utility>

namespace fc::storage {

CategoryRecord* DataIndex::Add(CategoryRecord record) {
    const auto [position, added] = m_positions.emplace(record.id, m_records.size());
    if (!added)
        return nullptr;
    try {
        return &m_records.emplace_back(std::move(record));
    } catch (...) {
        m_positions.erase(position);
        throw;
    }
}

CategoryRecord* DataIndex::Find(const CategoryId& id) noexcept {
    const auto found = m_positions.find(id);
    return found == m_positions.end() ? nullptr : &m_records[found->second];
}

const CategoryRecord* DataIndex::Find(const CategoryId& id) const noexcept {
    const auto found = m_positions.find(id);
    return found == m_positions.end() ? nullptr : &m_records[found->second];
}

}  // namespace fc::storage

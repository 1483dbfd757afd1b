/*
 * Keeps recent match lists in a linked list whose order is the recency order, so a hit or an
 * insertion relinks nodes instead of copying them. Reset has to name a tree first: until then
 * m_tree is null, Find reports a miss and Insert drops what it is given. One mutex guards the list
 * and the tree pointer together, so the two change as a unit.
 */
#include "engine/tree/match_result_cache.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace fc {

std::optional<MatchList> MatchResultCache::Find(const CategoryTreePtr& tree,
                                                const FileInfoRecord& record) {
    const std::lock_guard lock(m_mutex);
    if (!tree || tree != m_tree)
        return std::nullopt;
    const auto found = FindLocked(record);
    if (found == m_entries.end())
        return std::nullopt;
    // Relinking leaves the iterator valid, so found can still be read after the move.
    m_entries.splice(m_entries.begin(), m_entries, found);
    return found->matches;
}

void MatchResultCache::Insert(const CategoryTreePtr& tree, const FileInfoRecord& record,
                              MatchList matches) {
    // The new entry is made, and a displaced one freed, outside the lock.
    Entries incoming;
    incoming.push_back(Entry{record, std::move(matches)});
    Entries displaced;
    {
        const std::lock_guard lock(m_mutex);
        // The lookup is repeated here because another thread may have inserted an equal record
        // since the caller's own lookup missed.
        if (!tree || tree != m_tree || FindLocked(record) != m_entries.end())
            return;
        if (m_entries.size() >= kCapacity)
            displaced.splice(displaced.begin(), m_entries, std::prev(m_entries.end()));
        m_entries.splice(m_entries.begin(), incoming);
    }
}

void MatchResultCache::Reset(CategoryTreePtr tree) {
    Entries forgotten;
    CategoryTreePtr previous;
    {
        const std::lock_guard lock(m_mutex);
        forgotten.swap(m_entries);
        previous = std::exchange(m_tree, std::move(tree));
    }
}

std::size_t MatchResultCache::Size() const {
    const std::lock_guard lock(m_mutex);
    return m_entries.size();
}

MatchResultCache::Entries::iterator MatchResultCache::FindLocked(const FileInfoRecord& record) {
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [&](const Entry& entry) { return entry.record == record; });
}

}  // namespace fc

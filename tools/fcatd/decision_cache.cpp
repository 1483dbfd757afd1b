/*
 * Looks up and stores decisions under one mutex, handing out copies so that no caller holds a
 * reference into the map.
 */
#include "fcatd/decision_cache.h"

namespace fcatd {

std::optional<CachedDecision> DecisionCache::Find(const FileIdentity& identity) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(identity);
    if (found == m_entries.end())
        return std::nullopt;
    return found->second;
}

void DecisionCache::Store(const FileIdentity& identity, CachedDecision decision,
                          std::int64_t judgedAtNs) {
    // A ctime ahead of the clock gives a negative difference and is refused too.
    if (judgedAtNs - identity.ctimeNs < kSettleNs)
        return;
    const std::lock_guard lock(m_mutex);
    // Replacing a known identity adds no entry, so it never clears the cache.
    if (m_entries.size() >= m_capacity && !m_entries.contains(identity))
        m_entries.clear();
    m_entries.insert_or_assign(identity, std::move(decision));
}

std::size_t DecisionCache::Size() const {
    const std::lock_guard lock(m_mutex);
    return m_entries.size();
}

}  // namespace fcatd

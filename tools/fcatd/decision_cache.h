#pragma once
// Decisions already made, by file identity (device, inode, size, mtime, ctime), so that a
// warm exec is answered without hashing. One cache belongs to one policy and package: a
// reload starts a new one. Thread-safe.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "fcatd/descriptor_facts.h"
#include "fcatd/policy.h"

namespace fcatd {

struct CachedDecision {
    Verdict verdict;
    std::vector<fc::CategoryId> categories;  // the file's matches, best first
};

class DecisionCache {
public:
    // A file whose ctime is closer than this to the time it was judged is not stored:
    // timestamps are coarse (a clock tick, or a second on some filesystems), so a write
    // within the same tick could leave every part of the identity unchanged.
    static constexpr std::int64_t kSettleNs = 1'000'000'000;

    explicit DecisionCache(std::size_t capacity) : m_capacity(capacity) {}

    std::optional<CachedDecision> Find(const FileIdentity& identity) const;
    // `judgedAtNs`: CLOCK_REALTIME when the identity was taken. A full cache starts over.
    void Store(const FileIdentity& identity, CachedDecision decision, std::int64_t judgedAtNs);
    std::size_t Size() const;

private:
    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::unordered_map<FileIdentity, CachedDecision, FileIdentityHash> m_entries;
};

}  // namespace fcatd

#pragma once
// One loaded policy with everything it decides with: the categorizer of its package
// (restored from the saved state and cache when the package is unchanged, else compiled),
// the rules resolved against that package, the package database for ownership facts and
// a decision cache of its own. An engine never changes once loaded; a reload loads a new
// one beside it and the agent swaps them, so a decision is always made by one policy.
//
// Judge may be called from any number of threads at once.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fcat/matching.h"
#include "fcat/session.h"
#include "fcatd/counters.h"
#include "fcatd/decision_cache.h"
#include "fcatd/policy.h"

namespace fcatd {

struct Judgement {
    Verdict verdict;
    std::vector<fc::CategoryId> categories;  // matched, best first
    bool cached = false;
};

class Engine {
public:
    // Restores the categorizer from `cacheFile` and its saved state, or compiles the
    // package into it. Throws PolicyError for rules that do not fit the package,
    // std::exception for a package or cache that cannot be used.
    Engine(Policy policy, const std::filesystem::path& cacheFile,
           std::shared_ptr<const fc::host::DpkgDatabase> packages);
    ~Engine();

    const ResolvedPolicy& Resolved() const noexcept { return *m_policy; }
    const std::shared_ptr<const fc::host::DpkgDatabase>& Packages() const noexcept {
        return m_packages;
    }
    const std::filesystem::path& CacheFile() const noexcept { return m_cacheFile; }
    bool Restored() const noexcept { return m_restored; }
    std::size_t CategoryCount() const noexcept { return m_categoryCount; }
    std::size_t CachedDecisions() const { return m_cache.Size(); }

    // The decision about the open file `fd`. Throws when the file cannot be read or
    // matched; the caller gives the fail decision then.
    Judgement Judge(int fd, Counters& counters);

private:
    std::filesystem::path m_cacheFile;
    std::unique_ptr<fcat::Session> m_session;
    std::unique_ptr<fcat::Matcher> m_matcher;
    std::unique_ptr<ResolvedPolicy> m_policy;
    std::shared_ptr<const fc::host::DpkgDatabase> m_packages;
    DecisionCache m_cache;
    bool m_restored = false;
    std::size_t m_categoryCount = 0;
};

}  // namespace fcatd

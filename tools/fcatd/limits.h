#pragma once
// The agent's fixed limits, each with why it is what it is.

#include <chrono>
#include <cstddef>

namespace fcatd::limits {

// Decisions kept per engine; a full cache starts over (a warm working set is far smaller).
inline constexpr std::size_t kDecisionCacheEntries = 1 << 16;
// Decision log lines that may wait for a slow reader of stdout before lines are dropped.
inline constexpr std::size_t kWaitingLogLines = 10'000;
// A control request is one short JSON line; anything longer is refused.
inline constexpr std::size_t kControlRequestBytes = 64 * 1024;
// How long the control socket waits for a client to send or take its line.
inline constexpr std::chrono::seconds kControlClientIdle{2};
// How often the package database is checked for a change (its status file's time).
inline constexpr std::chrono::seconds kPackageDatabasePoll{5};

}  // namespace fcatd::limits

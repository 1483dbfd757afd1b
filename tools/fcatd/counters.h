#pragma once
// What the agent counts, for `fcat agent status`: events and how they were answered, the
// decision cache's hits, and the latency from reading an event to answering it. Every
// member is updated lock-free from any thread.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace fcatd {

// Latencies in buckets a quarter of a power of two wide (about 19 % apart), from 1 µs to
// over an hour; a percentile is reported as the upper bound of its bucket.
class LatencyHistogram {
public:
    static constexpr std::size_t kBuckets = 128;

    void Record(std::chrono::nanoseconds latency) noexcept;
    // Upper bound in whole microseconds (rounded up) of the bucket holding the given
    // fraction (0..1] of the recorded latencies; 0 when nothing was recorded.
    std::uint64_t PercentileMicroseconds(double fraction) const noexcept;
    std::uint64_t Count() const noexcept;

    static std::size_t BucketOf(std::chrono::nanoseconds latency) noexcept;
    static std::uint64_t UpperBoundMicroseconds(std::size_t bucket) noexcept;

private:
    std::array<std::atomic<std::uint64_t>, kBuckets> m_buckets{};
};

struct Counters {
    std::atomic<std::uint64_t> events{0};       // permission events read
    std::atomic<std::uint64_t> own{0};          // the agent's own accesses, allowed at once
    std::atomic<std::uint64_t> allowed{0};      // answered allow by the policy
    std::atomic<std::uint64_t> denied{0};       // answered deny by the policy
    std::atomic<std::uint64_t> auditDenied{0};  // would have been denied (audit mode)
    std::atomic<std::uint64_t> notLibrary{0};   // opens of files that are no shared object
    std::atomic<std::uint64_t> queueFull{0};    // fail decision: no room in the queue
    std::atomic<std::uint64_t> deadline{0};     // fail decision: the deadline passed
    std::atomic<std::uint64_t> errors{0};       // fail decision: the file could not be judged
    std::atomic<std::uint64_t> cacheHits{0};
    std::atomic<std::uint64_t> cacheMisses{0};
    std::atomic<std::uint64_t> reloads{0};
    std::atomic<std::uint64_t> failedReloads{0};
    LatencyHistogram latency;

    nlohmann::json ToJson() const;
};

}  // namespace fcatd

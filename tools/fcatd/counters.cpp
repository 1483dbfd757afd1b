/*
 * Sorts latencies into logarithmic buckets, reads percentiles back from them, and gathers the
 * counters into one JSON object. Relaxed atomics are enough because each count stands alone and
 * orders no other data.
 */
#include "fcatd/counters.h"

#include <algorithm>
#include <cmath>

namespace fcatd {

std::size_t LatencyHistogram::BucketOf(std::chrono::nanoseconds latency) noexcept {
    // The floor of 1 µs keeps the logarithm from going negative, so zero and negative latencies
    // land in bucket 0. For 1000 µs, 4 * log2 is about 39.9, giving bucket 40, whose upper bound
    // is 1024 µs.
    const double micros = std::max(1.0, static_cast<double>(latency.count()) / 1000.0);
    const auto bucket = static_cast<std::size_t>(std::ceil(4.0 * std::log2(micros)));
    // Anything longer than the last bound, 2^31.75 µs, is counted in the last bucket and reported
    // as that bound.
    return std::min(bucket, kBuckets - 1);
}

std::uint64_t LatencyHistogram::UpperBoundMicroseconds(std::size_t bucket) noexcept {
    return static_cast<std::uint64_t>(std::ceil(std::exp2(static_cast<double>(bucket) / 4.0)));
}

void LatencyHistogram::Record(std::chrono::nanoseconds latency) noexcept {
    m_buckets[BucketOf(latency)].fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t LatencyHistogram::Count() const noexcept {
    std::uint64_t total = 0;
    for (const auto& bucket : m_buckets)
        total += bucket.load(std::memory_order_relaxed);
    return total;
}

std::uint64_t LatencyHistogram::PercentileMicroseconds(double fraction) const noexcept {
    // Total and ranks come from this one copy, so counts added meanwhile cannot make them
    // disagree.
    std::array<std::uint64_t, kBuckets> counts{};
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < kBuckets; ++i)
        total += counts[i] = m_buckets[i].load(std::memory_order_relaxed);
    if (total == 0)
        return 0;
    // With 5 latencies and a fraction of 0.5 the rank is 3, the third smallest. The minimum of 1
    // below keeps an empty first bucket from matching rank 0.
    const auto rank = static_cast<std::uint64_t>(std::ceil(fraction * static_cast<double>(total)));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < kBuckets; ++i) {
        seen += counts[i];
        if (seen >= std::max<std::uint64_t>(rank, 1))
            return UpperBoundMicroseconds(i);
    }
    return UpperBoundMicroseconds(kBuckets - 1);
}

nlohmann::json Counters::ToJson() const {
    const auto load = [](const std::atomic<std::uint64_t>& value) {
        return value.load(std::memory_order_relaxed);
    };
    // Counters keep moving while they are loaded, so "total" can differ from the sum of its parts.
    return {
        {"events", load(events)},
        {"own_accesses", load(own)},
        {"allowed", load(allowed)},
        {"denied", load(denied)},
        {"audit_denied", load(auditDenied)},
        {"not_library", load(notLibrary)},
        {"fail_decisions",
         {{"total", load(queueFull) + load(deadline) + load(errors)},
          {"queue_full", load(queueFull)},
          {"deadline", load(deadline)},
          {"errors", load(errors)}}},
        {"cache_hits", load(cacheHits)},
        {"cache_misses", load(cacheMisses)},
        {"reloads", load(reloads)},
        {"failed_reloads", load(failedReloads)},
        {"latency_us",
         {{"count", latency.Count()},
          {"p50", latency.PercentileMicroseconds(0.50)},
          {"p90", latency.PercentileMicroseconds(0.90)},
          {"p99", latency.PercentileMicroseconds(0.99)},
          {"max", latency.PercentileMicroseconds(1.0)}}},
    };
}

}  // namespace fcatd

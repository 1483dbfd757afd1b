// The decision cache keys on the whole identity of a file version and never keeps a
// decision about a file changed too recently to tell a later change apart; the latency
// histogram's percentiles.

#include <gtest/gtest.h>

#include "fcatd/counters.h"
#include "fcatd/decision_cache.h"

namespace fc::testing {
namespace {

using namespace fcatd;  // the code under test

constexpr std::int64_t kSecond = 1'000'000'000;

FileIdentity Version() {
    return {1, 2, 100, 50 * kSecond, 50 * kSecond};
}

CachedDecision Denied() {
    return {{Action::Deny, 0}, {}};
}

TEST(DecisionCacheTest, AnyChangedPartOfTheIdentityMisses) {
    DecisionCache cache(16);
    cache.Store(Version(), Denied(), 60 * kSecond);
    ASSERT_TRUE(cache.Find(Version()));
    EXPECT_EQ(cache.Find(Version())->verdict.action, Action::Deny);

    const std::pair<const char*, void (*)(FileIdentity&)> changes[] = {
        {"device", [](FileIdentity& i) { ++i.device; }},
        {"inode", [](FileIdentity& i) { ++i.inode; }},
        {"size", [](FileIdentity& i) { ++i.size; }},
        {"mtime", [](FileIdentity& i) { ++i.mtimeNs; }},
        {"ctime", [](FileIdentity& i) { ++i.ctimeNs; }},
    };
    for (const auto& [name, change] : changes) {
        FileIdentity other = Version();
        change(other);
        EXPECT_FALSE(cache.Find(other)) << name;
    }
}

TEST(DecisionCacheTest, AFileChangedWithinTheSettleTimeIsNotKept) {
    DecisionCache cache(16);
    cache.Store(Version(), Denied(), Version().ctimeNs + DecisionCache::kSettleNs - 1);
    EXPECT_FALSE(cache.Find(Version()));
    cache.Store(Version(), Denied(), Version().ctimeNs + DecisionCache::kSettleNs);
    EXPECT_TRUE(cache.Find(Version()));
}

TEST(DecisionCacheTest, AFullCacheStartsOverInsteadOfGrowing) {
    DecisionCache cache(2);
    for (std::uint64_t inode = 1; inode <= 3; ++inode) {
        FileIdentity identity = Version();
        identity.inode = inode;
        cache.Store(identity, Denied(), 60 * kSecond);
    }
    EXPECT_EQ(cache.Size(), 1u);
}

TEST(LatencyHistogramTest, PercentilesAreBucketBoundsAtOrAboveTheLatency) {
    LatencyHistogram histogram;
    EXPECT_EQ(histogram.PercentileMicroseconds(0.5), 0u);
    for (int i = 0; i < 98; ++i)
        histogram.Record(std::chrono::microseconds(100));
    histogram.Record(std::chrono::milliseconds(10));
    histogram.Record(std::chrono::seconds(1));
    EXPECT_EQ(histogram.Count(), 100u);
    const auto p50 = histogram.PercentileMicroseconds(0.5);
    EXPECT_GE(p50, 100u);
    EXPECT_LT(p50, 120u);  // buckets are a quarter of a power of two wide
    EXPECT_GE(histogram.PercentileMicroseconds(0.99), 10'000u);
    EXPECT_LT(histogram.PercentileMicroseconds(0.99), 12'000u);
    EXPECT_GE(histogram.PercentileMicroseconds(1.0), 1'000'000u);
    // Nothing below a microsecond or beyond the last bucket is lost.
    histogram.Record(std::chrono::nanoseconds(1));
    histogram.Record(std::chrono::hours(10'000));
    EXPECT_EQ(histogram.Count(), 102u);
}

}  // namespace
}  // namespace fc::testing

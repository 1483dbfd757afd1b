#include "engine/cache/cache_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace fc::testing {
namespace {

using detail::CacheBuffer;

// The buffer grows by remapping its memory: bytes written before any growth, patched slots
// and bytes written across the growth steps all stay where they were put.
TEST(CacheBufferTest, BytesSurviveEveryGrowth) {
    CacheBuffer buffer;
    buffer.WriteUInt32(0);  // patched at the end
    std::vector<std::uint8_t> expected = {0, 0, 0, 0};
    // Past the first capacity, a huge page and several doublings, in runs that straddle them.
    std::vector<std::uint8_t> run(4093);
    for (std::uint32_t i = 0; expected.size() < 9u * 1024 * 1024; ++i) {
        for (std::size_t j = 0; j < run.size(); ++j)
            run[j] = static_cast<std::uint8_t>(i * 37 + j);
        buffer.Write(run.data(), static_cast<std::uint32_t>(run.size()));
        expected.insert(expected.end(), run.begin(), run.end());
        buffer.Skip(3);
        expected.insert(expected.end(), 3, 0);
    }
    buffer.WriteUInt32At(0, 0x04030201);
    expected[0] = 1, expected[1] = 2, expected[2] = 3, expected[3] = 4;
    ASSERT_EQ(buffer.Position(), expected.size());
    EXPECT_EQ(buffer.ToVector(), expected);

    CacheBuffer moved = std::move(buffer);
    EXPECT_EQ(moved.ToVector(), expected);
    EXPECT_EQ(buffer.Position(),
              0u);  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
    buffer = std::move(moved);
    EXPECT_EQ(buffer.Bytes().size(), expected.size());
}

TEST(CacheBufferTest, AReservationIsOnlyRoom) {
    CacheBuffer buffer;
    buffer.Reserve(64u * 1024 * 1024);
    EXPECT_EQ(buffer.Position(), 0u);
    buffer.WriteUInt16(0xBEEF);
    EXPECT_EQ(buffer.ToVector(), (std::vector<std::uint8_t>{0xEF, 0xBE}));
}

}  // namespace
}  // namespace fc::testing

/*
 * Checks LargeBlockAllocator beneath a standard vector and string, for small and large blocks and
 * after TrimToSize has given back unused room. The contents must survive, and the address range
 * that a container still claims must remain its own.
 */
#include "platform/large_block_allocator.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fc::testing {
namespace {

using namespace fc::storage;  // the code under test

template <class T>
using LargeVector = std::vector<T, LargeBlockAllocator<T>>;
using LargeString = std::basic_string<char, std::char_traits<char>, LargeBlockAllocator<char>>;

TEST(PlatformLargeBlockAllocatorTest, SmallAndLargeBlocksHoldWhatWasPutIn) {
    // Ten values take 40 bytes and 3 << 20 of them take 12 MiB. Nothing is reserved, so the values
    // also have to survive each move to a bigger block.
    for (const std::size_t count : {std::size_t{10}, std::size_t{3} << 20}) {
        LargeVector<std::uint32_t> values;
        for (std::size_t i = 0; i < count; ++i)
            values.push_back(static_cast<std::uint32_t>(i * 7));
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(values[i], i * 7) << count;
    }
}

// The room a trimmed container gives back stays its own: a mapping made afterwards must not
// land in it, or freeing the container would unmap that mapping too.
TEST(PlatformLargeBlockAllocatorTest, TrimKeepsTheContentsAndTheAddresses) {
    LargeVector<std::uint32_t> values;
    // This reserves 64 MiB, of which the values fill 400,000 bytes, so trimming has plenty to give
    // back.
    values.reserve(std::size_t{16} << 20);
    for (std::uint32_t i = 0; i < 100000; ++i)
        values.push_back(i);
    LargeString text;
    text.reserve(std::size_t{16} << 20);
    text.append(5000, 'x');
    TrimToSize(values);
    TrimToSize(text);

    const auto* begin = reinterpret_cast<const char*>(values.data());
    // Measured by the capacity after trimming, because that is the size the vector passes on when
    // it frees its block.
    const char* end = begin + values.capacity() * sizeof(std::uint32_t);
    std::vector<void*> others;
    // Together these take 64 MiB, as much as the vector reserved, so a hole left in its range
    // would be likely to attract one of them.
    for (int i = 0; i < 64; ++i) {
        void* other = ::mmap(nullptr, std::size_t{1} << 20, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(other, MAP_FAILED);
        others.push_back(other);
        EXPECT_FALSE(static_cast<const char*>(other) >= begin &&
                     static_cast<const char*>(other) < end);
    }
    for (void* other : others)
        ::munmap(other, std::size_t{1} << 20);

    for (std::uint32_t i = 0; i < 100000; ++i)
        ASSERT_EQ(values[i], i);
    EXPECT_EQ(text.size(), 5000u);
    // The terminator lies one past the size, so trimming has to keep 5001 bytes and not 5000.
    EXPECT_EQ(text.c_str()[5000], '\0');
    EXPECT_EQ(text.find_first_not_of('x'), std::string::npos);
}

}  // namespace
}  // namespace fc::testing

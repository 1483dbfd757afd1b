#pragma once
// Private anonymous memory of its own, mapped and unmapped as a whole, for a large buffer
// that lives for one piece of work (a cache file being composed or read, a build's
// scratch): its pages go back to the system the moment it goes, where the heap would keep
// them (large blocks raise the allocator's thresholds, and freed blocks below live ones
// stay resident). Fresh memory reads as zeros.
//
// From 1 MiB on, a block is mapped in whole 2 MiB pages on a 2 MiB boundary and asks for
// huge pages (MADV_HUGEPAGE, a hint: small pages work as well): the first touch of a fresh
// 4 KiB page costs about a microsecond and a half, where one huge page costs about as much
// as 20 small ones. Below that, a block is whole small pages and grows by remapping.
//
// What it must never do: hold objects that need their constructors or destructors run.
// One owner; not thread-safe.

#include <cstddef>

namespace fc::storage {

class AnonymousMemory {
public:
    AnonymousMemory() noexcept = default;
    ~AnonymousMemory();
    AnonymousMemory(AnonymousMemory&& other) noexcept;
    AnonymousMemory& operator=(AnonymousMemory&& other) noexcept;
    AnonymousMemory(const AnonymousMemory&) = delete;
    AnonymousMemory& operator=(const AnonymousMemory&) = delete;

    // Room for at least `bytes`, keeping the first `keep` bytes (at most the capacity). False,
    // with the block as it was, when the memory cannot be had.
    bool Grow(std::size_t bytes, std::size_t keep) noexcept;

    void* Data() const noexcept { return m_data; }
    std::size_t Capacity() const noexcept { return m_capacity; }

private:
    void Release() noexcept;

    void* m_data = nullptr;
    std::size_t m_capacity = 0;  // bytes mapped at m_data
};

// Whole pages for one container's block, in huge pages from 1 MiB on (see LargeBlockAllocator):
// `bytes` mapped fresh, or null when the memory cannot be had.
void* MapBlock(std::size_t bytes) noexcept;
// Unmaps a block of MapBlock(bytes), trimmed or not.
void UnmapBlock(void* data, std::size_t bytes) noexcept;
// Gives back the pages of a block of MapBlock(bytes) past its first `used` bytes (a huge
// page that is only partly used is split), so that room reserved and never filled holds no
// memory. The addresses stay the block's; pages past `used` read as zeros again.
void TrimBlock(void* data, std::size_t bytes, std::size_t used) noexcept;

}  // namespace fc::storage

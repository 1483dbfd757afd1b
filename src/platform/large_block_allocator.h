#pragma once
// An allocator for containers that are filled once and then only read (a decoded image's
// arrays): a block from 4 MiB on is anonymous memory of its own in huge pages (see
// anonymous_memory.h), whose first touches cost a fraction of fresh small pages' and which
// goes back to the system the moment it is freed; smaller blocks come from the heap.
// Trim gives back the room a container reserved and did not fill.
//
// What it must never do: give a block's addresses back before the container frees it.

#include <cstddef>
#include <new>

#include "platform/anonymous_memory.h"

namespace fc::storage {

// Below this a block stays on the heap: a huge page only partly filled costs more to clear
// than the small pages it replaces, and a reserved block is filled to an unknown part.
inline constexpr std::size_t kLargeBlock = std::size_t{4} << 20;

template <class T>
class LargeBlockAllocator {
public:
    using value_type = T;

    LargeBlockAllocator() noexcept = default;
    template <class U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kLargeBlock)
            return static_cast<T*>(::operator new(bytes));
        void* data = MapBlock(bytes);
        if (!data)
            throw std::bad_alloc();
        return static_cast<T*>(data);
    }

    void deallocate(T* data, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kLargeBlock)
            ::operator delete(data);
        else
            UnmapBlock(data, bytes);
    }

    template <class U>
    bool operator==(const LargeBlockAllocator<U>&) const noexcept {
        return true;
    }
};

// Gives back the pages of `container`'s block past its size (a vector or string with a
// LargeBlockAllocator); growing it afterwards only touches fresh pages again.
template <class Container>
void TrimToSize(Container& container) noexcept {
    using Value = typename Container::value_type;
    // A string's block holds one more unit, its terminator.
    constexpr std::size_t extra = requires {
        container.c_str();
    }
    ? 1 : 0;
    const std::size_t bytes = (container.capacity() + extra) * sizeof(Value);
    if (bytes >= kLargeBlock)
        TrimBlock(container.data(), bytes, (container.size() + extra) * sizeof(Value));
}

}  // namespace fc::storage

#pragma once
// Host service: memory for buffers that cross the ABI (the serializer's output), which
// the host frees with the same allocator.
//
// Threads: the module calls it on whatever threads the host calls the module on,
// possibly several at once; an implementation must be thread-safe.

#include <cstddef>

#include "oqa/object.h"

namespace oqa {

// Memory for buffers that cross the ABI (the serializer's output).
struct IAllocator : IObject {
    static constexpr InterfaceId Id = 0x9CCA5603;
    // Null on allocation failure.
    virtual void* Allocate(std::size_t size) noexcept = 0;                   // slot 3
    virtual void* Reallocate(void* pointer, std::size_t size) noexcept = 0;  // slot 4
    virtual void Free(void* pointer) noexcept = 0;                           // slot 5

protected:
    ~IAllocator() = default;
};

}  // namespace oqa

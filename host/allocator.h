#pragma once
// Memory for buffers that cross the ABI, from the C heap. Thread-safe.

#include "framework/object_model.h"
#include "oqa/allocator.h"

namespace fc::host {

class Allocator final : public oqa::Object<Allocator, oqa::IAllocator> {
public:
    // A zero-byte request still gives a distinct non-null block.
    void* Allocate(std::size_t size) noexcept override;
    void* Reallocate(void* pointer, std::size_t size) noexcept override;
    void Free(void* pointer) noexcept override;
};

}  // namespace fc::host

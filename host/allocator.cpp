/*
 * Passes requests to the C heap, raising a zero size to one, since realloc to zero might free the
 * block.
 */
#include "host/allocator.h"

#include <cstdlib>

namespace fc::host {

void* Allocator::Allocate(std::size_t size) noexcept {
    return std::malloc(size ? size : 1);
}

void* Allocator::Reallocate(void* pointer, std::size_t size) noexcept {
    return std::realloc(pointer, size ? size : 1);
}

void Allocator::Free(void* pointer) noexcept {
    std::free(pointer);
}

}  // namespace fc::host

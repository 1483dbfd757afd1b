#pragma once
// Page size and allocation granularity, the two numbers the mapped storage derives its
// window unit from. Tests pass other values instead of the system's.

#include <cstdint>

namespace fc::storage {

struct MemoryGeometry {
    std::uint32_t pageSize = 0;
    std::uint32_t allocationGranularity = 0;
};

// The page size of this system and an allocation granularity of 64 KiB: Linux maps at page
// granularity, but the cache windows keep the 64 KiB grain, so their unit is 256 KiB.
MemoryGeometry SystemMemoryGeometry() noexcept;

// The page size mmap(2) really works with; injected geometries must be multiples of it.
std::uint32_t SystemPageSize() noexcept;

}  // namespace fc::storage

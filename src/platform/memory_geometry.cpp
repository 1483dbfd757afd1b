/*
 * Pairs the page size sysconf reports, or 4096 when it gives no positive value, with a fixed
 * granularity of 64 KiB.
 */
#include "platform/memory_geometry.h"

#include <unistd.h>

namespace fc::storage {

namespace {
constexpr std::uint32_t kReportedAllocationGranularity = 64 * 1024;
}

std::uint32_t SystemPageSize() noexcept {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint32_t>(size) : 4096;
}

MemoryGeometry SystemMemoryGeometry() noexcept {
    return {SystemPageSize(), kReportedAllocationGranularity};
}

}  // namespace fc::storage

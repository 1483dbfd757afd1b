#pragma once
// Seeking within a stream of known size, as every IO object of the host does it.

#include <cstdint>

#include "oqa/data_storage.h"

namespace fc::host {

// Moves `position` within a stream of `size` bytes by `offset` from `origin` and stores
// the new position in *newPosition when given. A target before the start or past the end,
// or an unknown origin, gives 0x80000046 and leaves the position as it was.
oqa::result_t SeekWithin(oqa::storage::SeekOrigin origin, std::int64_t offset, std::uint64_t size,
                         std::uint64_t& position, std::uint64_t* newPosition) noexcept;

}  // namespace fc::host

#pragma once
// Random (version 4) GUIDs, in their textual byte order: the bytes in the order in which the
// GUID is written as text.

#include <array>
#include <cstdint>

namespace fc::storage {

using GuidBytes = std::array<std::uint8_t, 16>;

// 16 bytes from getrandom(2) with the version (4) and variant (10xx) bits set. Throws
// oqa::CheckResultFailedException when the kernel gives no randomness.
GuidBytes NewGuid();

}  // namespace fc::storage

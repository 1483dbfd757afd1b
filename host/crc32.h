#pragma once
// CRC-32 (the IEEE polynomial of zip and PNG) over a byte range.

#include <cstdint>
#include <span>

namespace fc::host {

std::uint32_t Crc32(std::span<const std::uint8_t> data) noexcept;

}  // namespace fc::host

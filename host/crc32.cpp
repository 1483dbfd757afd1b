/*
 * Computes the checksum a byte at a time from a table built at compile time, one entry for each
 * byte value.
 */
#include "host/crc32.h"

#include <array>

namespace fc::host {
namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        // For i = 1 the eight steps end at 0x77073096.
        for (int bit = 0; bit < 8; ++bit)
            value = (value >> 1) ^ ((value & 1) ? 0xEDB88320u : 0);
        table[i] = value;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> data) noexcept {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : data)
        crc = (crc >> 8) ^ kTable[(crc ^ byte) & 0xFF];
    // An empty range gives 0, as the two inversions cancel.
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace fc::host

#pragma once
// The read cursor over a mapped storage: reads values at its position and advances by
// their size. Values are copied out of the mapping under the SIGBUS guard ("Memory mapping
// failed", 0x80010115) and decoded little-endian. A read beyond the file's end is refused
// by the storage ("Out of range", 0x8000005E) before any copy; on any failure the position
// stays where it was. Failures throw oqa::CheckResultFailedException.

#include <array>
#include <cstdint>
#include <string>

#include "engine/storage/memory_range.h"

namespace fc::storage {

class MemoryMappedStorage;

class MemoryReader {
public:
    // `storage` is borrowed and must outlive the cursor.
    explicit MemoryReader(MemoryMappedStorage& storage, std::uint32_t position = 0) noexcept
        : m_storage(storage), m_position(position) {}

    std::uint16_t ReadUInt16();
    std::uint32_t ReadUInt32();
    std::array<std::uint8_t, 16> Read16Bytes();
    std::array<std::uint8_t, 24> Read24Bytes();
    // The next `length` bytes; an empty range for 0. Valid until the next read.
    MemoryRange TakeRange(std::uint32_t length);
    // TakeRange(length).ToWideString(), as one step.
    std::u16string ReadWideString(std::uint32_t length);

    std::uint32_t Position() const noexcept { return m_position; }
    void SetPosition(std::uint32_t position) noexcept { m_position = position; }
    const MemoryMappedStorage& Storage() const noexcept { return m_storage; }

private:
    template <std::size_t N>
    std::array<std::uint8_t, N> ReadArray();

    MemoryMappedStorage& m_storage;
    std::uint32_t m_position;
};

}  // namespace fc::storage

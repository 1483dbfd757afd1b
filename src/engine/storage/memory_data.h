#pragma once
// The write cursor over a mapped storage: appends bytes at its position. Values are
// written little-endian. Every copy into the mapping runs under the SIGBUS guard
// ("Memory mapping failed", 0x80010115). A write that would move the position past 4 GiB
// is refused ("File is too big", 0x80000078). Failures throw
// oqa::CheckResultFailedException; the position then stays where it was.

#include <cstddef>
#include <cstdint>
#include <span>

namespace fc::storage {

class MemoryMappedStorage;

class MemoryData {
public:
    // `storage` is borrowed and must outlive the cursor.
    explicit MemoryData(MemoryMappedStorage& storage, std::uint32_t position = 0) noexcept
        : m_storage(storage), m_position(position) {}

    void Write(const void* source, std::uint32_t length);
    void WriteBytes(std::span<const std::uint8_t> bytes);
    void WriteUInt16(std::uint16_t value);
    void WriteUInt32(std::uint32_t value);
    // Writes `value` at `offset` and leaves the position where it was.
    void WriteUInt32At(std::uint32_t offset, std::uint32_t value);
    // Moves the position forward without writing (the bytes are filled in later).
    void Skip(std::uint32_t length);

    std::uint32_t Position() const noexcept { return m_position; }
    void SetPosition(std::uint32_t position) noexcept { m_position = position; }

private:
    std::uint32_t Advance(std::uint32_t length) const;

    MemoryMappedStorage& m_storage;
    std::uint32_t m_position;
};

}  // namespace fc::storage

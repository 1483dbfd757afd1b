/*
 * Copies bytes into a mapped storage at a moving 32-bit position. The integer writers lay out
 * their bytes in a small array and, like WriteBytes, go through Write, which checks the new
 * position, asks the storage for a pointer, makes the guarded copy and only then moves on. The
 * pointer is fetched anew for each write because the storage may slide its window.
 */
#include "engine/storage/memory_data.h"

#include <limits>

#include "engine/storage/memory_mapped_storage.h"
#include "framework/check.h"
#include "platform/mapping_fault_guard.h"

namespace fc::storage {

namespace {
constexpr oqa::result_t kFileTooBig = oqa::Code(0x80000078);
}

std::uint32_t MemoryData::Advance(std::uint32_t length) const {
    // Compared by subtraction because the sum could wrap: at position 0xFFFFFFF0 a length of 0x0F
    // still fits, 0x10 does not.
    if (length > std::numeric_limits<std::uint32_t>::max() - m_position)
        OQA_CHECK(kFileTooBig);
    return m_position + length;
}

void MemoryData::Write(const void* source, std::uint32_t length) {
    // GetPointer refuses a size of 0, so an empty write has to stop here.
    if (length == 0)
        return;
    const std::uint32_t next = Advance(length);
    std::byte* target = m_storage.GetPointer(m_position, length);
    CopyToMappedMemory(target, source, length);
    m_position = next;
}

void MemoryData::WriteBytes(std::span<const std::uint8_t> bytes) {
    // Checked before the cast below, which would silently cut a longer size down to its low 32
    // bits.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        OQA_CHECK(kFileTooBig);
    Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void MemoryData::WriteUInt16(std::uint16_t value) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                                   static_cast<std::uint8_t>(value >> 8)};
    Write(bytes, sizeof bytes);
}

void MemoryData::WriteUInt32(std::uint32_t value) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    Write(bytes, sizeof bytes);
}

void MemoryData::WriteUInt32At(std::uint32_t offset, std::uint32_t value) {
    const std::uint32_t position = m_position;
    m_position = offset;
    // Borrows the cursor for one write, so the old position has to come back on both paths; after
    // a failure it would otherwise stay at `offset`.
    try {
        WriteUInt32(value);
    } catch (...) {
        m_position = position;
        throw;
    }
    m_position = position;
}

void MemoryData::Skip(std::uint32_t length) {
    m_position = Advance(length);
}

}  // namespace fc::storage

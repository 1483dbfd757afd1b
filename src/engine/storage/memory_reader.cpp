/*
 * Reads little-endian integers, fixed-size arrays and byte ranges from a mapped storage at a
 * moving position. Each read checks the new position, gets a pointer from the storage and moves on
 * only when the bytes are in hand. Ranges point straight into the window, while the other reads
 * return copies.
 */
#include "engine/storage/memory_reader.h"

#include <limits>

#include "engine/storage/memory_mapped_storage.h"
#include "framework/check.h"
#include "platform/mapping_fault_guard.h"

namespace fc::storage {

namespace {

// The position after `length` more bytes; a position past 4 GiB lies outside any file the
// storage accepts.
std::uint32_t Advance(std::uint32_t position, std::uint32_t length) {
    // Written as a subtraction so that the test itself cannot wrap round.
    if (length > std::numeric_limits<std::uint32_t>::max() - position)
        OQA_THROW_CODE(oqa::eOutOfRange);
    return position + length;
}

}  // namespace

template <std::size_t N>
std::array<std::uint8_t, N> MemoryReader::ReadArray() {
    const std::uint32_t next = Advance(m_position, N);
    const std::byte* source = m_storage.GetPointer(m_position, N);
    std::array<std::uint8_t, N> bytes{};
    CopyFromMappedMemory(bytes.data(), source, N);
    // Set last, so a refused pointer or a failed copy leaves the reader where it was.
    m_position = next;
    return bytes;
}

std::uint16_t MemoryReader::ReadUInt16() {
    const auto bytes = ReadArray<2>();
    // The low byte comes first: 34 12 reads as 0x1234.
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t MemoryReader::ReadUInt32() {
    const auto bytes = ReadArray<4>();
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
           (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

std::array<std::uint8_t, 16> MemoryReader::Read16Bytes() {
    return ReadArray<16>();
}

std::array<std::uint8_t, 24> MemoryReader::Read24Bytes() {
    return ReadArray<24>();
}

MemoryRange MemoryReader::TakeRange(std::uint32_t length) {
    const std::uint32_t next = Advance(m_position, length);
    // GetPointer refuses a size of 0, so an empty range holds null pointers and the position
    // stays.
    if (length == 0)
        return {};
    const std::byte* begin = m_storage.GetPointer(m_position, length);
    m_position = next;
    return {begin, begin + length};
}

std::u16string MemoryReader::ReadWideString(std::uint32_t length) {
    // TakeRange has already moved the position when the copy or the decoding fails, so it is put
    // back here and the caller can read the same bytes again.
    const std::uint32_t position = m_position;
    try {
        return TakeRange(length).ToWideString();
    } catch (...) {
        m_position = position;
        throw;
    }
}

}  // namespace fc::storage

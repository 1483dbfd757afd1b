/*
 * Bounds-checked reads over a MemoryReader. Each typed read passes through Take, which checks the
 * range and charges the budget before the storage is touched; Seek and Skip move the position free
 * of charge. A failed check ends in Corrupted, which never returns.
 */
#include "engine/cache/cache_cursor.h"

#include "engine/storage/memory_mapped_storage.h"
#include "oqa/exception.h"
#include "oqa/trace.h"

namespace fc::detail {

CacheCursor::CacheCursor(storage::MemoryMappedStorage& storage, oqa::ITracer* tracer,
                         std::uint64_t budget) noexcept
    : m_reader(storage), m_tracer(tracer), m_fileSize(storage.FileSize()), m_budget(budget) {}

void CacheCursor::Seek(std::uint32_t offset) {
    // The end itself is refused: in a 100-byte file 99 is accepted and 100 is not, though Skip may
    // stop there.
    if (offset >= m_fileSize)
        Corrupted("offset outside the file", offset);
    m_reader.SetPosition(offset);
}

void CacheCursor::Take(std::uint32_t length) {
    const std::uint32_t position = m_reader.Position();
    // Added in 64 bits, since 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 and pass.
    if (std::uint64_t{position} + length > m_fileSize)
        Corrupted("record runs past the end of the file", position);
    // With a budget of 100, reading the same 60 bytes twice fails the second time, as 40 remain.
    if (length > m_budget)
        Corrupted("records overlap or repeat", position);
    m_budget -= length;
}

std::uint16_t CacheCursor::ReadUInt16() {
    Take(2);
    return m_reader.ReadUInt16();
}

std::uint32_t CacheCursor::ReadUInt32() {
    Take(4);
    return m_reader.ReadUInt32();
}

std::array<std::uint8_t, 16> CacheCursor::Read16Bytes() {
    Take(16);
    return m_reader.Read16Bytes();
}

std::array<std::uint8_t, 24> CacheCursor::Read24Bytes() {
    Take(24);
    return m_reader.Read24Bytes();
}

std::u16string CacheCursor::ReadWideString(std::uint32_t length) {
    Take(length);
    return m_reader.ReadWideString(length);
}

void CacheCursor::Skip(std::uint32_t length) {
    const std::uint32_t position = m_reader.Position();
    if (std::uint64_t{position} + length > m_fileSize)
        Corrupted("record runs past the end of the file", position);
    m_reader.SetPosition(position + length);
}

void CacheCursor::Corrupted(std::string_view what, std::uint32_t offset) const {
    std::string message = "Cache file is corrupted: ";
    message += what;
    message += " at offset ";
    message += std::to_string(offset);
    // Traced before the throw, which moves the message away.
    oqa::TraceRecord(m_tracer, oqa::trace_level::Error) << message;
    OQA_THROW(oqa::ResultCodeException, std::move(message), oqa::eBasesCorrupted);
}

}  // namespace fc::detail

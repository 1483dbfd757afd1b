#pragma once
// The cache reader's cursor: the storage's read cursor plus the checks that keep a damaged
// or hostile file from leading the reader astray.
//
// Every read must lie inside the file, and the bytes read in total may not exceed the
// file's size: a well-formed file is decoded with every byte read at most once, so more
// means records that overlap, share data or form cycles. Either violation, like every
// other refusal of the reader (Corrupted), writes a level-300 trace and throws
// oqa::ResultCodeException 0x80000069 ("Bases corrupted").

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/memory_reader.h"
#include "oqa/tracer.h"

namespace fc::storage {
class MemoryMappedStorage;
}

namespace fc::detail {

class CacheCursor {
public:
    // Reads of `storage` (borrowed) may take `budget` bytes in total. `tracer` may be null.
    CacheCursor(storage::MemoryMappedStorage& storage, oqa::ITracer* tracer,
                std::uint64_t budget) noexcept;

    // Moves to `offset`, which must lie inside the file.
    void Seek(std::uint32_t offset);
    std::uint32_t Position() const noexcept { return m_reader.Position(); }
    std::uint64_t FileSize() const noexcept { return m_fileSize; }

    std::uint16_t ReadUInt16();
    std::uint32_t ReadUInt32();
    std::array<std::uint8_t, 16> Read16Bytes();
    std::array<std::uint8_t, 24> Read24Bytes();
    // `length` bytes of UTF-8 as UTF-16 (the decoding's own failure is 0x80000046).
    std::u16string ReadWideString(std::uint32_t length);
    // Passes over `length` bytes without reading them (they stay in the budget).
    void Skip(std::uint32_t length);

    oqa::ITracer* Tracer() const noexcept { return m_tracer; }
    // Traces "Cache file is corrupted: <what> at offset <offset>" and throws.
    [[noreturn]] void Corrupted(std::string_view what, std::uint32_t offset) const;

private:
    void Take(std::uint32_t length);

    storage::MemoryReader m_reader;
    oqa::ITracer* m_tracer;
    std::uint64_t m_fileSize;
    std::uint64_t m_budget;
};

}  // namespace fc::detail

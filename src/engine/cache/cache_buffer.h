#pragma once
// The cache file's bytes being composed in memory before they go into the file: a growing
// byte buffer with the write cursor's interface (little-endian values, writes at the end,
// patches of earlier u32 slots). A position past 4 GiB is refused ("File is too big",
// 0x80000078), as the file itself would refuse it; exhausted memory gives 0x80000041.
// Failures throw oqa::CheckResultFailedException.
//
// The bytes live in memory of their own, not on the heap (platform/anonymous_memory.h): a
// buffer is as large as a whole cache file and lives for one write or one read, so it takes
// huge pages (a fresh buffer then costs a few page faults, not one per 4 KiB) and gives its
// memory back to the system the moment it goes, leaving the heap's thresholds and free
// lists as they were.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/anonymous_memory.h"

namespace fc::detail {

class CacheBuffer {
public:
    CacheBuffer() noexcept = default;
    CacheBuffer(CacheBuffer&& other) noexcept;
    CacheBuffer& operator=(CacheBuffer&& other) noexcept;
    CacheBuffer(const CacheBuffer&) = delete;
    CacheBuffer& operator=(const CacheBuffer&) = delete;

    void Write(const void* source, std::uint32_t length) {
        std::uint8_t* out = Extend(length);
        if (length != 0)
            std::memcpy(out, source, length);
    }
    void WriteBytes(std::span<const std::uint8_t> bytes);
    // Bytes of a size known at compile time (ids), copied inline.
    template <std::size_t kSize>
    void WriteBytes(const std::array<std::uint8_t, kSize>& bytes) {
        std::memcpy(Extend(kSize), bytes.data(), kSize);
    }
    void WriteUInt16(std::uint16_t value) {
        std::uint8_t* out = Extend(2);
        out[0] = static_cast<std::uint8_t>(value);
        out[1] = static_cast<std::uint8_t>(value >> 8);
    }
    void WriteUInt32(std::uint32_t value) { Put32(Extend(4), value); }
    // Three u32 values in a row (the head of an operation node).
    void WriteUInt32s(std::uint32_t first, std::uint32_t second, std::uint32_t third) {
        std::uint8_t* out = Extend(12);
        Put32(out, first);
        Put32(out + 4, second);
        Put32(out + 8, third);
    }
    // Writes `value` at `offset`, which must lie within what was written or skipped.
    void WriteUInt32At(std::uint32_t offset, std::uint32_t value) noexcept {
        Put32(Data() + offset, value);
    }
    // Moves the end forward over zero bytes (filled in later, or left zero).
    void Skip(std::uint32_t length) { std::memset(Extend(length), 0, length); }
    // `length` new bytes at the end for the caller to fill; valid until the next write.
    std::uint8_t* Extend(std::uint32_t length) {
        if (length > m_memory.Capacity() - m_size)
            Grow(length);
        std::uint8_t* out = Data() + m_size;
        m_size += length;
        return out;
    }

    // Drops what was written from `position` (at most the current position) on.
    void Rewind(std::uint32_t position) noexcept { m_size = position; }

    // Room for `capacity` bytes in all before the buffer has to move: a hint, which is
    // dropped when that much memory cannot be had. Room that is never written costs no
    // memory.
    void Reserve(std::size_t capacity) noexcept;

    std::uint32_t Position() const noexcept { return static_cast<std::uint32_t>(m_size); }
    std::span<const std::uint8_t> Bytes() const noexcept { return {Data(), m_size}; }
    // The bytes written, as a vector of their own.
    std::vector<std::uint8_t> ToVector() const { return {Data(), Data() + m_size}; }

private:
    // Room for `length` more bytes (the capacity at least doubles; a buffer of a megabyte or
    // more takes room for a large file at once).
    void Grow(std::uint32_t length);
    std::uint8_t* Data() const noexcept { return static_cast<std::uint8_t*>(m_memory.Data()); }
    static void Put32(std::uint8_t* at, std::uint32_t value) noexcept {
        at[0] = static_cast<std::uint8_t>(value);
        at[1] = static_cast<std::uint8_t>(value >> 8);
        at[2] = static_cast<std::uint8_t>(value >> 16);
        at[3] = static_cast<std::uint8_t>(value >> 24);
    }

    storage::AnonymousMemory m_memory;
    std::size_t m_size = 0;
};

}  // namespace fc::detail

#pragma once
// The cache file's bytes being composed in memory before they go into the file: a growing
// byte buffer with the write cursor's interface (little-endian values, writes at the end,
// patches of earlier u32 slots). A position past 4 GiB is refused ("File is too big",
// 0x80000078), as the file itself would refuse it; exhausted memory gives 0x80000041.
// Failures throw oqa::CheckResultFailedException.

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace fc::detail {

class CacheBuffer {
public:
    void Write(const void* source, std::uint32_t length) {
        const std::size_t at = Grow(length);
        if (length != 0)
            std::memcpy(m_bytes.data() + at, source, length);
    }
    void WriteBytes(std::span<const std::uint8_t> bytes);
    void WriteUInt16(std::uint16_t value) {
        const std::size_t at = Grow(2);
        m_bytes[at] = static_cast<std::uint8_t>(value);
        m_bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    void WriteUInt32(std::uint32_t value) { Put32(Grow(4), value); }
    // Writes `value` at `offset`, which must lie within what was written or skipped.
    void WriteUInt32At(std::uint32_t offset, std::uint32_t value) { Put32(offset, value); }
    // Moves the end forward; the bytes are zero until filled in.
    void Skip(std::uint32_t length) { Grow(length); }
    // `length` new bytes at the end for the caller to fill; valid until the next write.
    std::uint8_t* Extend(std::uint32_t length) {
        const std::size_t at = Grow(length);
        return m_bytes.data() + at;
    }

    std::uint32_t Position() const noexcept { return static_cast<std::uint32_t>(m_bytes.size()); }
    std::span<const std::uint8_t> Bytes() const noexcept { return m_bytes; }
    std::vector<std::uint8_t> Take() noexcept { return std::move(m_bytes); }

private:
    // Makes room for `length` more bytes and returns where they start.
    std::size_t Grow(std::uint32_t length);
    void Put32(std::size_t at, std::uint32_t value) noexcept {
        m_bytes[at] = static_cast<std::uint8_t>(value);
        m_bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
        m_bytes[at + 2] = static_cast<std::uint8_t>(value >> 16);
        m_bytes[at + 3] = static_cast<std::uint8_t>(value >> 24);
    }

    std::vector<std::uint8_t> m_bytes;
};

}  // namespace fc::detail

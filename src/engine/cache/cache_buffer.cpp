#include "engine/cache/cache_buffer.h"

#include <algorithm>
#include <limits>
#include <new>

#include "oqa/check.h"

namespace fc::detail {

namespace {
constexpr oqa::result_t kFileTooBig = oqa::Code(0x80000078);
constexpr std::size_t kFirstCapacity = 64 * 1024;
constexpr std::size_t kLargestFile = std::numeric_limits<std::uint32_t>::max();
}  // namespace

void CacheBuffer::WriteBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kLargestFile)
        OQA_CHECK(kFileTooBig);
    Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void CacheBuffer::Reserve(std::size_t capacity) noexcept {
    if (capacity <= m_capacity)
        return;
    try {
        Grow(static_cast<std::uint32_t>(std::min(capacity, kLargestFile) - m_size));
    } catch (...) {
    }
}

void CacheBuffer::Grow(std::uint32_t length) {
    if (length > kLargestFile - m_size)
        OQA_CHECK(kFileTooBig);
    const std::size_t capacity =
        std::min(kLargestFile, std::max({kFirstCapacity, m_capacity * 2, m_size + length}));
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[capacity]);
    if (!bytes)
        OQA_THROW_CODE(oqa::eOutOfMemory);
    if (m_size != 0)
        std::memcpy(bytes.get(), m_bytes.get(), m_size);
    m_bytes = std::move(bytes);
    m_capacity = capacity;
}

}  // namespace fc::detail

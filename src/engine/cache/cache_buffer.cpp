#include "engine/cache/cache_buffer.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "framework/check.h"

namespace fc::detail {

namespace {

constexpr oqa::result_t kFileTooBig = oqa::Code(0x80000078);
constexpr std::size_t kFirstCapacity = 64 * 1024;
constexpr std::size_t kLargestFile = std::numeric_limits<std::uint32_t>::max();
// From this capacity on the memory is in huge pages, where growing means fresh memory and a
// copy of what was written; room mapped ahead costs nothing until it is written, so such a
// buffer takes room for a large cache file in one step (256 MiB, more than 500k typical
// categories) and only doubles beyond it.
constexpr std::size_t kHugeCapacity = 1024 * 1024;
constexpr std::size_t kRoomAhead = 256 * 1024 * 1024;

}  // namespace

CacheBuffer::CacheBuffer(CacheBuffer&& other) noexcept
    : m_memory(std::move(other.m_memory)), m_size(std::exchange(other.m_size, 0)) {}

CacheBuffer& CacheBuffer::operator=(CacheBuffer&& other) noexcept {
    if (this != &other) {
        m_memory = std::move(other.m_memory);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void CacheBuffer::WriteBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kLargestFile)
        OQA_CHECK(kFileTooBig);
    Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void CacheBuffer::Reserve(std::size_t capacity) noexcept {
    if (capacity <= m_memory.Capacity())
        return;
    try {
        Grow(static_cast<std::uint32_t>(std::min(capacity, kLargestFile) - m_size));
    } catch (...) {
    }
}

void CacheBuffer::Grow(std::uint32_t length) {
    if (length > kLargestFile - m_size)
        OQA_CHECK(kFileTooBig);
    const std::size_t capacity = std::min(
        kLargestFile, std::max({kFirstCapacity, m_memory.Capacity() * 2, m_size + length}));
    if (capacity >= kHugeCapacity && capacity < kRoomAhead && m_memory.Grow(kRoomAhead, m_size))
        return;
    if (!m_memory.Grow(capacity, m_size))
        OQA_THROW_CODE(oqa::eOutOfMemory);
}

}  // namespace fc::detail

#include "engine/cache/cache_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "framework/check.h"

namespace fc::detail {

namespace {

constexpr oqa::result_t kFileTooBig = oqa::Code(0x80000078);
constexpr std::size_t kFirstCapacity = 64 * 1024;
constexpr std::size_t kLargestFile = std::numeric_limits<std::uint32_t>::max();
// Mappings are made in whole huge pages, so that every one of them can be backed by one.
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

std::size_t MappedSize(std::size_t capacity) noexcept {
    if (capacity < kHugePage)
        return (capacity + 4095) / 4096 * 4096;
    return (capacity + kHugePage - 1) / kHugePage * kHugePage;
}

// A hint: without transparent huge pages the buffer simply takes small ones.
void AskForHugePages(void* bytes, std::size_t size) noexcept {
    if (size >= kHugePage)
        ::madvise(bytes, size, MADV_HUGEPAGE);
}

}  // namespace

CacheBuffer::~CacheBuffer() {
    Release();
}

CacheBuffer::CacheBuffer(CacheBuffer&& other) noexcept
    : m_bytes(std::exchange(other.m_bytes, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

CacheBuffer& CacheBuffer::operator=(CacheBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        m_bytes = std::exchange(other.m_bytes, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void CacheBuffer::Release() noexcept {
    if (m_bytes)
        ::munmap(m_bytes, m_capacity);
    m_bytes = nullptr;
    m_size = 0;
    m_capacity = 0;
}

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
    const std::size_t capacity = MappedSize(
        std::min(kLargestFile, std::max({kFirstCapacity, m_capacity * 2, m_size + length})));
    void* bytes = m_bytes ? ::mremap(m_bytes, m_capacity, capacity, MREMAP_MAYMOVE)
                          : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bytes == MAP_FAILED)
        OQA_THROW_CODE(oqa::eOutOfMemory);
    AskForHugePages(bytes, capacity);
    m_bytes = static_cast<std::uint8_t*>(bytes);
    m_capacity = capacity;
}

}  // namespace fc::detail

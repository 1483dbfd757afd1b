#include "platform/anonymous_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace fc::storage {

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// From this size on a block is mapped in huge pages.
constexpr std::size_t kHugeFrom = kHugePage / 2;

std::size_t MappedSize(std::size_t bytes) noexcept {
    const std::size_t unit = bytes >= kHugeFrom ? kHugePage : kPage;
    return (bytes + unit - 1) / unit * unit;
}

// `bytes` (whole huge pages) at an address on a huge page's boundary, so that the system
// can back all of it with huge pages.
void* MapHuge(std::size_t bytes) noexcept {
    void* mapped = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return MAP_FAILED;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (aligned + bytes < start + bytes + kHugePage)
        ::munmap(reinterpret_cast<void*>(aligned + bytes), start + kHugePage - aligned);
    void* data = reinterpret_cast<void*>(aligned);
    ::madvise(data, bytes, MADV_HUGEPAGE);
    return data;
}

}  // namespace

AnonymousMemory::~AnonymousMemory() {
    Release();
}

AnonymousMemory::AnonymousMemory(AnonymousMemory&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

AnonymousMemory& AnonymousMemory::operator=(AnonymousMemory&& other) noexcept {
    if (this != &other) {
        Release();
        m_data = std::exchange(other.m_data, nullptr);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void AnonymousMemory::Release() noexcept {
    if (m_data)
        ::munmap(m_data, m_capacity);
    m_data = nullptr;
    m_capacity = 0;
}

bool AnonymousMemory::Grow(std::size_t bytes, std::size_t keep) noexcept {
    if (bytes <= m_capacity)
        return true;
    const std::size_t size = MappedSize(bytes);
    // Small pages grow in place where they can; huge pages are mapped fresh on their boundary.
    void* grown = nullptr;
    if (size < kHugePage && m_data) {
        grown = ::mremap(m_data, m_capacity, size, MREMAP_MAYMOVE);
        if (grown == MAP_FAILED)
            return false;
    } else {
        grown = MapBlock(bytes);
        if (!grown)
            return false;
    }
    if (size >= kHugePage && m_data) {
        std::memcpy(grown, m_data, keep < m_capacity ? keep : m_capacity);
        ::munmap(m_data, m_capacity);
    }
    m_data = grown;
    m_capacity = size;
    return true;
}

void* MapBlock(std::size_t bytes) noexcept {
    const std::size_t size = MappedSize(bytes);
    void* data = size >= kHugePage ? MapHuge(size)
                                   : ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return data == MAP_FAILED ? nullptr : data;
}

void UnmapBlock(void* data, std::size_t bytes) noexcept {
    if (data)
        ::munmap(data, MappedSize(bytes));
}

void TrimBlock(void* data, std::size_t bytes, std::size_t used) noexcept {
    const std::size_t size = MappedSize(bytes);
    const std::size_t kept = (used + kPage - 1) / kPage * kPage;
    // The pages go, the addresses stay: unmapped, they could be handed to another mapping
    // before UnmapBlock unmaps the whole block.
    if (data && kept < size)
        ::madvise(static_cast<char*>(data) + kept, size - kept, MADV_DONTNEED);
}

}  // namespace fc::storage

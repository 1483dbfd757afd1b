#pragma once
// A growable array of trivially copyable values in memory of its own, mapped and unmapped
// as a whole, for the scratch of a build that runs once and is dropped at its end: the
// pages go back to the system when it is released, where the heap would keep them (its
// large blocks raise the allocator's thresholds, and freed blocks below live ones stay).
// A large array is mapped in whole huge pages and asks for them (MADV_HUGEPAGE): the first
// touch of a fresh 4 kB page costs about a microsecond and a half, most of a build's time
// spent outside its own work, where one 2 MB page costs about as much as 20 small ones.
//
// What it must never do: hold a type that needs its constructor or destructor run.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace fc::index {

template <class T>
class ScratchArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    ScratchArray() = default;
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;
    ~ScratchArray() {
        if (m_data)
            ::munmap(m_data, m_mappedBytes);
    }

    void Reserve(std::size_t count) {
        if (count > m_capacity)
            Grow(count);
    }
    // `count` copies of `value`, nothing else.
    void Assign(std::size_t count, const T& value) {
        Reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            m_data[i] = value;
        m_size = count;
    }
    // `count` values whose bytes are all zero, nothing else: in a fresh array, pages that
    // the system zeroes when they are first touched, so that none is written twice.
    void AssignZeros(std::size_t count) {
        const bool fresh = m_data == nullptr;
        Reserve(count);
        if (!fresh)
            std::memset(static_cast<void*>(m_data), 0, count * sizeof(T));
        m_size = count;
    }
    void PushBack(const T& value) {
        if (m_size == m_capacity)
            Grow(m_capacity < kFirstCount ? kFirstCount : m_capacity * 2);
        m_data[m_size++] = value;
    }

    std::size_t Size() const noexcept { return m_size; }
    bool Empty() const noexcept { return m_size == 0; }
    T& operator[](std::size_t i) noexcept { return m_data[i]; }
    const T& operator[](std::size_t i) const noexcept { return m_data[i]; }
    T* begin() noexcept { return m_data; }
    T* end() noexcept { return m_data + m_size; }
    const T* begin() const noexcept { return m_data; }
    const T* end() const noexcept { return m_data + m_size; }

private:
    static constexpr std::size_t kFirstCount = 4096 / sizeof(T) > 0 ? 4096 / sizeof(T) : 1;

    static constexpr std::size_t kPage = 4096;
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    // From this size on an array is mapped in huge pages.
    static constexpr std::size_t kHugeFrom = kHugePage / 2;

    static std::size_t Bytes(std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        const std::size_t unit = bytes >= kHugeFrom ? kHugePage : kPage;
        return (bytes + unit - 1) / unit * unit;
    }

    void Grow(std::size_t count) {
        const std::size_t bytes = Bytes(count);
        void* grown = bytes >= kHugePage ? MapHuge(bytes)
                      : m_data           ? ::mremap(m_data, m_mappedBytes, bytes, MREMAP_MAYMOVE)
                                         : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (grown == MAP_FAILED)
            throw std::bad_alloc();
        if (bytes >= kHugePage && m_data) {
            std::memcpy(grown, static_cast<const void*>(m_data), m_size * sizeof(T));
            ::munmap(m_data, m_mappedBytes);
        }
        m_data = static_cast<T*>(grown);
        m_mappedBytes = bytes;
        m_capacity = bytes / sizeof(T);
    }

    // `bytes` (whole huge pages) at an address on a huge page's boundary, so that the
    // system can hand out huge pages for all of it.
    static void* MapHuge(std::size_t bytes) noexcept {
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
        ::madvise(data, bytes, MADV_HUGEPAGE);  // a hint: small pages work as well
        return data;
    }

    T* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::size_t m_mappedBytes = 0;
};

}  // namespace fc::index

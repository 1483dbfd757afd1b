#pragma once
// A growable array of trivially copyable values in memory of its own, mapped and unmapped
// as a whole, for the scratch of a build that runs once and is dropped at its end: the
// pages go back to the system when it is released, where the heap would keep them (its
// large blocks raise the allocator's thresholds, and freed blocks below live ones stay).
//
// What it must never do: hold a type that needs its constructor or destructor run.

#include <sys/mman.h>

#include <cstddef>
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
            ::munmap(m_data, Bytes(m_capacity));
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

    static std::size_t Bytes(std::size_t count) noexcept {
        constexpr std::size_t kPage = 4096;
        return (count * sizeof(T) + kPage - 1) / kPage * kPage;
    }

    void Grow(std::size_t count) {
        void* grown = m_data ? ::mremap(m_data, Bytes(m_capacity), Bytes(count), MREMAP_MAYMOVE)
                             : ::mmap(nullptr, Bytes(count), PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (grown == MAP_FAILED)
            throw std::bad_alloc();
        m_data = static_cast<T*>(grown);
        m_capacity = Bytes(count) / sizeof(T);
    }

    T* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

}  // namespace fc::index

#pragma once
// A growable array of trivially copyable values for the scratch of a build that runs once
// and is dropped at its end. A small block comes from the heap, so that a small build's
// scratch costs no fresh pages; from kHeapScratch on, a block is memory of its own
// (platform/anonymous_memory.h), returned to the system when released (the heap would
// keep it), in huge pages from 1 MiB on.
//
// What it must never do: hold a type that needs its constructor or destructor run.

#include <cstddef>
#include <cstring>
#include <type_traits>

#include <new>

#include "platform/anonymous_memory.h"

namespace fc::index {

inline constexpr std::size_t kHeapScratch = std::size_t{256} << 10;

template <class T>
class ScratchArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    ScratchArray() = default;
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;
    ~ScratchArray() { Release(); }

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
        m_fresh = false;
    }
    // `count` values whose bytes are all zero, nothing else: in a fresh block of memory of
    // its own, pages that the system zeroes when they are first touched, so that none is
    // written twice.
    void AssignZeros(std::size_t count) {
        const bool fresh = m_data == nullptr;
        Reserve(count);
        if (count != 0 && !(fresh && m_fresh))
            std::memset(static_cast<void*>(m_data), 0, count * sizeof(T));
        m_size = count;
        m_fresh = false;
    }
    void PushBack(const T& value) {
        if (m_size == m_capacity)
            Grow(m_size < kFirstCount ? kFirstCount : m_size * 2);
        m_data[m_size++] = value;
        m_fresh = false;
    }

    // The first `count` values kept, those after them dropped.
    void Truncate(std::size_t count) noexcept {
        if (count < m_size)
            m_size = count;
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

    void Grow(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        const std::size_t bytes = count * sizeof(T);
        T* data = static_cast<T*>(bytes < kHeapScratch ? ::operator new(bytes)
                                                       : storage::MapBlock(bytes));
        if (!data)
            throw std::bad_alloc();
        if (m_size != 0)
            std::memcpy(static_cast<void*>(data), m_data, m_size * sizeof(T));
        Release();
        m_data = data;
        m_capacity = count;
        // Mapped memory of its own reads as zeros until it is written.
        m_fresh = m_size == 0 && bytes >= kHeapScratch;
    }
    void Release() noexcept {
        if (!m_data)
            return;
        const std::size_t bytes = m_capacity * sizeof(T);
        if (bytes < kHeapScratch)
            ::operator delete(m_data);
        else
            storage::UnmapBlock(m_data, bytes);
        m_data = nullptr;
    }

    T* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    bool m_fresh = false;  // a block of memory of its own not yet written
};

}  // namespace fc::index

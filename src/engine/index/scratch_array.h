#pragma once
// A growable array of trivially copyable values for the scratch of a build that runs once
// and is dropped at its end, in memory of its own (platform/anonymous_memory.h: returned to
// the system when released, huge pages for large arrays).
//
// What it must never do: hold a type that needs its constructor or destructor run.

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/anonymous_memory.h"

namespace fc::index {

template <class T>
class ScratchArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    ScratchArray() = default;
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;

    void Reserve(std::size_t count) {
        if (count > Capacity())
            Grow(count);
    }
    // `count` copies of `value`, nothing else.
    void Assign(std::size_t count, const T& value) {
        Reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            Data()[i] = value;
        m_size = count;
    }
    // `count` values whose bytes are all zero, nothing else: in a fresh array, pages that
    // the system zeroes when they are first touched, so that none is written twice.
    void AssignZeros(std::size_t count) {
        const bool fresh = m_memory.Data() == nullptr;
        Reserve(count);
        if (!fresh)
            std::memset(m_memory.Data(), 0, count * sizeof(T));
        m_size = count;
    }
    void PushBack(const T& value) {
        if (m_size == Capacity())
            Grow(m_size < kFirstCount ? kFirstCount : m_size * 2);
        Data()[m_size++] = value;
    }

    // The first `count` values kept, those after them dropped.
    void Truncate(std::size_t count) noexcept {
        if (count < m_size)
            m_size = count;
    }

    std::size_t Size() const noexcept { return m_size; }
    bool Empty() const noexcept { return m_size == 0; }
    T& operator[](std::size_t i) noexcept { return Data()[i]; }
    const T& operator[](std::size_t i) const noexcept { return Data()[i]; }
    T* begin() noexcept { return Data(); }
    T* end() noexcept { return Data() + m_size; }
    const T* begin() const noexcept { return Data(); }
    const T* end() const noexcept { return Data() + m_size; }

private:
    static constexpr std::size_t kFirstCount = 4096 / sizeof(T) > 0 ? 4096 / sizeof(T) : 1;

    T* Data() const noexcept { return static_cast<T*>(m_memory.Data()); }
    std::size_t Capacity() const noexcept { return m_memory.Capacity() / sizeof(T); }
    void Grow(std::size_t count) {
        if (!m_memory.Grow(count * sizeof(T), m_size * sizeof(T)))
            throw std::bad_alloc();
    }

    storage::AnonymousMemory m_memory;
    std::size_t m_size = 0;
};

}  // namespace fc::index

#pragma once
// Ptr<T>: an owning interface pointer. It accepts only interfaces with an Id, adds the
// new reference before releasing the old one, and hands out Ref() for out-parameters.
//
// Threads: one Ptr is not changed by two threads at once; Ptrs to one object may be used
// on different threads, as the counts change atomically.

#include <concepts>
#include <cstddef>
#include <utility>

#include "oqa/object.h"

namespace oqa {

template <class T>
concept Interface = requires {
    { T::Id } -> std::convertible_to<InterfaceId>;
};

template <Interface T>
class Ptr {
public:
    Ptr() noexcept = default;
    Ptr(std::nullptr_t) noexcept {}
    // Takes a new reference to a borrowed pointer.
    explicit Ptr(T* borrowed) noexcept : m_ptr(borrowed) {
        if (m_ptr)
            m_ptr->AddRef();
    }
    Ptr(const Ptr& other) noexcept : Ptr(other.m_ptr) {}
    Ptr(Ptr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    template <Interface U>
    requires std::convertible_to<U*, T*> Ptr(Ptr<U> other)
    noexcept : m_ptr(other.Detach()) {}
    ~Ptr() { Reset(); }

    Ptr& operator=(const Ptr& other) noexcept {
        Ptr copy(other);
        swap(copy);
        return *this;
    }
    Ptr& operator=(Ptr&& other) noexcept {
        Ptr moved(std::move(other));
        swap(moved);
        return *this;
    }
    Ptr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    // Adopts a pointer that already carries one reference.
    static Ptr Adopt(T* owned) noexcept {
        Ptr p;
        p.m_ptr = owned;
        return p;
    }

    T* Get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }

    // Releases the held reference and returns the slot for an out-parameter.
    T** Ref() noexcept {
        Reset();
        return &m_ptr;
    }
    void** RefVoid() noexcept { return reinterpret_cast<void**>(Ref()); }

    // Gives up ownership: the caller now holds the reference.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(m_ptr, nullptr); }
    // Hands a new reference to an out-parameter.
    void CopyTo(T** out) const noexcept {
        if (m_ptr)
            m_ptr->AddRef();
        *out = m_ptr;
    }

    void Reset() noexcept {
        if (T* old = std::exchange(m_ptr, nullptr))
            old->Release();
    }
    void swap(Ptr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

    friend bool operator==(const Ptr& a, const Ptr& b) noexcept { return a.m_ptr == b.m_ptr; }
    friend bool operator==(const Ptr& a, std::nullptr_t) noexcept { return a.m_ptr == nullptr; }

private:
    T* m_ptr = nullptr;
};

// Queries `object` for T; a null Ptr when it does not answer.
template <Interface T, class U>
Ptr<T> TryQuery(U* object) noexcept {
    Ptr<T> result;
    if (object)
        object->QueryInterface(T::Id, result.RefVoid());
    return result;
}

}  // namespace oqa

#pragma once
// The one implementation of the object model for the module's classes.
//
//   class Rule final : public oqa::Object<Rule, fc::IRule> { ... };
//   oqa::Ptr<fc::IRule> rule = oqa::MakeObject<Rule>(args...);
//
// Object<Derived, I...> derives from every listed interface and answers, in order: id 0
// with the first interface, then each interface's own id, then the ids of the interfaces
// it extends (an interface names its parent with `using Extends = Parent;`), all with the
// pointer of the listed interface. A class with an unusual table defines
// `void* FindInterface(InterfaceId) noexcept` and it is used instead.
//
// The live-object counter counts objects whose construction completed: MakeObject
// increments it after the constructor returns, the last Release decrements it after the
// destructor ran. A constructor that throws therefore leaves the counter untouched.

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "oqa/ptr.h"
#include "oqa/result.h"

namespace oqa {

namespace detail {

// The module's only global mutable state.
std::atomic<std::uint32_t>& LiveObjectCounter() noexcept;

template <class I, class = void>
struct ExtendsOf {
    using type = void;
};
template <class I>
struct ExtendsOf<I, std::void_t<typename I::Extends>> {
    using type = typename I::Extends;
};

// Does interface I (or any interface it extends) carry the id?
template <class I>
constexpr bool Answers(InterfaceId iid) noexcept {
    if (iid == I::Id)
        return true;
    using Parent = typename ExtendsOf<I>::type;
    if constexpr (std::is_void_v<Parent>) {
        return false;
    } else {
        return Answers<Parent>(iid);
    }
}

template <class Self, class First, class... Rest>
void* FindInTable(Self* self, InterfaceId iid) noexcept {
    if (Answers<First>(iid))
        return static_cast<First*>(self);
    if constexpr (sizeof...(Rest) > 0) {
        return FindInTable<Self, Rest...>(self, iid);
    } else {
        return nullptr;
    }
}

template <class First, class... Rest>
struct FirstOfList {
    using type = First;
};
template <class... Interfaces>
using FirstOf = typename FirstOfList<Interfaces...>::type;

template <class Self, class First, class... Rest>
IObject* PrimaryOf(Self* self) noexcept {
    return static_cast<First*>(self);
}

}  // namespace detail

// The live objects of the module right now (a snapshot).
inline std::uint32_t LiveObjectCount() noexcept {
    return detail::LiveObjectCounter().load(std::memory_order_acquire);
}

template <class Derived, class... Interfaces>
class Object : public Interfaces... {
    static_assert(sizeof...(Interfaces) > 0, "an object implements at least one interface");

public:
    // The primary interface's id: names the class for Ptr<Derived> even when several of
    // its interfaces carry an Id of their own.
    static constexpr InterfaceId Id = detail::FirstOf<Interfaces...>::Id;

    std::uint32_t AddRef() noexcept override {
        return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    std::uint32_t Release() noexcept override {
        const std::uint32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0) {
            delete static_cast<Derived*>(this);
            detail::LiveObjectCounter().fetch_sub(1, std::memory_order_acq_rel);
        }
        return count;
    }
    result_t QueryInterface(InterfaceId iid, void** object) noexcept override {
        if (!object)
            return eInvalidArgument;
        void* found = static_cast<Derived*>(this)->FindInterface(iid);
        if (!found)
            return eNoInterface;
        AddRef();
        *object = found;
        return sOk;
    }

    // The interface table walk; a derived class may hide it with its own.
    void* FindInterface(InterfaceId iid) noexcept {
        if (iid == IObject::Id)
            return detail::PrimaryOf<Object, Interfaces...>(this);
        return detail::FindInTable<Object, Interfaces...>(this, iid);
    }

    // The primary interface, as IObject.
    IObject* AsObject() noexcept { return detail::PrimaryOf<Object, Interfaces...>(this); }

protected:
    Object() = default;
    ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

private:
    std::atomic<std::uint32_t> m_refCount{1};
};

// Creates a counted object; the Ptr holds the one reference it was born with.
template <class T, class... Args>
Ptr<T> MakeObject(Args&&... args) {
    T* object = new T(std::forward<Args>(args)...);
    detail::LiveObjectCounter().fetch_add(1, std::memory_order_acq_rel);
    return Ptr<T>::Adopt(object);
}

// An object embedded in another (the XML handlers): AddRef and Release do nothing and
// return 0; QueryInterface takes no reference and stores null for an unknown id.
template <class Derived, class... Interfaces>
class EmbeddedObject : public Interfaces... {
public:
    std::uint32_t AddRef() noexcept override { return 0; }
    std::uint32_t Release() noexcept override { return 0; }
    result_t QueryInterface(InterfaceId iid, void** object) noexcept override {
        if (!object)
            return eInvalidArgument;
        void* found = iid == IObject::Id
                          ? detail::PrimaryOf<EmbeddedObject, Interfaces...>(this)
                          : detail::FindInTable<EmbeddedObject, Interfaces...>(this, iid);
        *object = found;
        return found ? sOk : eNoInterface;
    }

protected:
    EmbeddedObject() = default;
    ~EmbeddedObject() = default;
};

// An object that lives on the stack for one call (the cache-writing and conversion
// visitors): AddRef and Release return 1, QueryInterface always answers "Not implemented".
template <class... Interfaces>
class StackObject : public Interfaces... {
public:
    std::uint32_t AddRef() noexcept override { return 1; }
    std::uint32_t Release() noexcept override { return 1; }
    result_t QueryInterface(InterfaceId, void**) noexcept override { return eNotImplemented; }

protected:
    StackObject() = default;
    ~StackObject() = default;
};

}  // namespace oqa

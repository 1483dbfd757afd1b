#pragma once
// One arena for the rule objects of one package: rules, expressions and their values live
// in a few large blocks and are released together, in one step, when the last reference
// to any of them goes.
//
// Ownership: the arena holds one reference count for all its objects. Each object keeps
// its own count as well, which starts at 1 (the arena's share) and counts the references
// handed out; its first outside reference takes a reference on the arena and its last one
// gives it back. Objects of an arena point only to objects of the same arena, without
// counting, and are never destroyed one by one: the arena destroys what needs it (see New)
// and frees its blocks.
//
// Threads: built by one thread; afterwards the objects are immutable and their counts
// atomic, so any thread may use and release them. The arena counts as one live object of
// the module while it exists.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/object_model.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"

namespace fc::detail {

class RuleArena {
public:
    // A new arena with one reference, held by the caller.
    static RuleArena* Create(oqa::ITracer* tracer);

    RuleArena(const RuleArena&) = delete;
    RuleArena& operator=(const RuleArena&) = delete;

    void AddRef() noexcept { m_references.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept;

    // The tracer that list expressions report failures to (may be null).
    oqa::ITracer* Tracer() const noexcept { return m_tracer.Get(); }

    // Raw memory for the building thread; throws std::bad_alloc.
    void* Allocate(std::size_t size, std::size_t alignment);

    // Constructs T in the arena. A T that is not trivially destructible is destroyed when
    // the arena goes.
    template <class T, class... Args>
    T* New(Args&&... args) {
        void* memory = Allocate(sizeof(T), alignof(T));
        T* object = ::new (memory) T(std::forward<Args>(args)...);
        if constexpr (!std::is_trivially_destructible_v<T>) {
            try {
                m_destructors.push_back(
                    {object, [](void* p) noexcept { static_cast<T*>(p)->~T(); }});
            } catch (...) {
                object->~T();
                throw;
            }
        }
        return object;
    }

    // Constructs a trivially destructible T in `memory`, taken earlier by
    // Allocate(sizeof(T), alignof(T)) from this arena.
    template <class T, class... Args>
    T* NewAt(void* memory, Args&&... args) {
        static_assert(std::is_trivially_destructible_v<T>);
        return ::new (memory) T(std::forward<Args>(args)...);
    }

    // An array of `count` default-initialized T (trivially destructible only).
    template <class T>
    T* NewArray(std::size_t count) {
        static_assert(std::is_trivially_destructible_v<T>);
        if (count > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        T* array = static_cast<T*>(Allocate(sizeof(T) * (count ? count : 1), alignof(T)));
        std::uninitialized_default_construct_n(array, count);
        return array;
    }

private:
    struct Block {
        std::unique_ptr<std::byte[]> memory;
        std::size_t size;
    };
    struct Destructor {
        void* object;
        void (*destroy)(void*) noexcept;
    };

    explicit RuleArena(oqa::ITracer* tracer);
    ~RuleArena();
    void AddBlock(std::size_t atLeast);

    std::atomic<std::uint32_t> m_references{1};
    oqa::Ptr<oqa::ITracer> m_tracer;
    std::vector<Block> m_blocks;
    std::byte* m_next = nullptr;
    std::byte* m_end = nullptr;
    std::size_t m_nextBlockSize;
    std::vector<Destructor> m_destructors;
};

// A counted reference to an arena.
class ArenaRef {
public:
    ArenaRef() noexcept = default;
    // Adopts the reference that `arena` carries.
    explicit ArenaRef(RuleArena* arena) noexcept : m_arena(arena) {}
    ArenaRef(const ArenaRef& other) noexcept : m_arena(other.m_arena) {
        if (m_arena)
            m_arena->AddRef();
    }
    ArenaRef(ArenaRef&& other) noexcept : m_arena(std::exchange(other.m_arena, nullptr)) {}
    ArenaRef& operator=(ArenaRef other) noexcept {
        std::swap(m_arena, other.m_arena);
        return *this;
    }
    ~ArenaRef() {
        if (m_arena)
            m_arena->Release();
    }
    RuleArena* Get() const noexcept { return m_arena; }
    RuleArena* operator->() const noexcept { return m_arena; }
    explicit operator bool() const noexcept { return m_arena != nullptr; }

private:
    RuleArena* m_arena = nullptr;
};

// Answered by every object of an arena with its IObject (rules/arena_walk.h); an id of the
// module's own.
inline constexpr oqa::InterfaceId kArenaObjectId = 0x7E3D5A03;

// The object model of arena objects: Object's interface table, with the counting above.
template <class Derived, class... Interfaces>
class ArenaObject : public Interfaces... {
public:
    static constexpr oqa::InterfaceId Id = oqa::detail::FirstOf<Interfaces...>::Id;

    std::uint32_t AddRef() noexcept override {
        const std::uint32_t count = m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
        if (count == 2)
            m_arena->AddRef();
        return count;
    }
    std::uint32_t Release() noexcept override {
        const std::uint32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 1)
            m_arena->Release();
        return count;
    }
    oqa::result_t QueryInterface(oqa::InterfaceId iid, void** object) noexcept override {
        void* found = static_cast<Derived*>(this)->FindInterface(iid);
        if (!found)
            return oqa::eNoInterface;
        AddRef();
        *object = found;
        return oqa::sOk;
    }
    void* FindInterface(oqa::InterfaceId iid) noexcept {
        if (iid == oqa::IObject::Id || iid == kArenaObjectId)
            return oqa::detail::PrimaryOf<ArenaObject, Interfaces...>(this);
        return oqa::detail::FindInTable<ArenaObject, Interfaces...>(this, iid);
    }

    RuleArena& Arena() const noexcept { return *m_arena; }

protected:
    explicit ArenaObject(RuleArena& arena) noexcept : m_arena(&arena) {}
    ~ArenaObject() = default;
    ArenaObject(const ArenaObject&) = delete;
    ArenaObject& operator=(const ArenaObject&) = delete;

private:
    RuleArena* m_arena;
    std::atomic<std::uint32_t> m_refCount{1};
};

// Answered by the module's own category factory (an id of our own): arenas whose objects
// are what its expression and rule factories would make.
struct IRuleArenaSource : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x3E1A7B52;
    // A new arena (one reference) whose list expressions report to the factory's tracer.
    virtual oqa::result_t CreateRuleArena(RuleArena** arena) noexcept = 0;  // slot 3

protected:
    ~IRuleArenaSource() = default;
};

}  // namespace fc::detail

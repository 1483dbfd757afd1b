#pragma once
// Counted objects on the host's side of the ABI (tracers, locators, fakes of host
// services). Like oqa::Object they answer id 0 and each listed interface, but they do not
// touch the module's live-object counter: they are not the module's objects.

#include <atomic>
#include <cstdint>
#include <utility>

#include "oqa/ptr.h"
#include "oqa/result.h"

namespace fc::testing {

template <class Derived, class First, class... Rest>
class HostObject : public First, public Rest... {
public:
    std::uint32_t AddRef() noexcept override {
        return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    std::uint32_t Release() noexcept override {
        const std::uint32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0)
            delete static_cast<Derived*>(this);
        return count;
    }
    oqa::result_t QueryInterface(oqa::InterfaceId iid, void** object) noexcept override {
        void* found = Find<First, Rest...>(iid);
        if (!found)
            return oqa::eNoInterface;
        AddRef();
        *object = found;
        return oqa::sOk;
    }

protected:
    HostObject() = default;
    ~HostObject() = default;

private:
    template <class I, class... More>
    void* Find(oqa::InterfaceId iid) noexcept {
        if (iid == oqa::IObject::Id || iid == I::Id)
            return static_cast<I*>(this);
        if constexpr (sizeof...(More) > 0) {
            return Find<More...>(iid);
        } else {
            return nullptr;
        }
    }

    std::atomic<std::uint32_t> m_refCount{1};
};

// A new host object holding its one reference.
template <class T, class... Args>
oqa::Ptr<T> MakeHostObject(Args&&... args) {
    return oqa::Ptr<T>::Adopt(new T(std::forward<Args>(args)...));
}

}  // namespace fc::testing

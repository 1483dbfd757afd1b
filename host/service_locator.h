#pragma once
// The host's registry of services: each service is registered under an (interface id,
// service key) pair and held with one counted reference until it is unregistered or the
// locator is cleared.

#include <map>
#include <shared_mutex>
#include <stdexcept>
#include <utility>

#include "framework/object_model.h"
#include "oqa/service_locator.h"

namespace fc::host {

class ServiceLocator final : public oqa::Object<ServiceLocator, oqa::IServiceLocator> {
public:
    // Hands out the registered interface with one reference. A pair that is not
    // registered gives 0x8000004C ("Not found") and leaves *object unwritten.
    // Thread-safe.
    oqa::result_t GetInterface(oqa::InterfaceId iid, oqa::ServiceKey key,
                               void** object) noexcept override;

    // Registers `service` as the answer for (iid, key), replacing an earlier one; the
    // locator takes its own reference. Throws std::invalid_argument for null.
    template <oqa::Interface T>
    void Register(T* service, oqa::ServiceKey key = 0, oqa::InterfaceId iid = T::Id) {
        if (!service)
            throw std::invalid_argument("ServiceLocator::Register: null service");
        Insert(iid, key, oqa::Ptr<oqa::IObject>(static_cast<oqa::IObject*>(service)),
               static_cast<void*>(service));
    }
    template <oqa::Interface T>
    void Register(const oqa::Ptr<T>& service, oqa::ServiceKey key = 0,
                  oqa::InterfaceId iid = T::Id) {
        Register(service.Get(), key, iid);
    }

    // Removes the entry, if any.
    void Unregister(oqa::InterfaceId iid, oqa::ServiceKey key = 0) noexcept;
    // Releases every service. Services that hold the locator (through objects of the
    // module) would otherwise keep it alive in a cycle.
    void Clear() noexcept;

private:
    struct Entry {
        oqa::Ptr<oqa::IObject> holder;
        void* interface;
    };
    using Slot = std::pair<oqa::InterfaceId, oqa::ServiceKey>;

    void Insert(oqa::InterfaceId iid, oqa::ServiceKey key, oqa::Ptr<oqa::IObject> holder,
                void* interface);

    mutable std::shared_mutex m_mutex;
    std::map<Slot, Entry> m_services;
};

}  // namespace fc::host

#pragma once
// A service locator of the tests' own: services are registered by (interface id, key);
// a lookup of anything else goes to the fallback locator, when there is one, or fails with
// 0x8000004C ("Not found"); a lookup of a failure registered for it fails with its code.
// In front of a host's locator it counts the module's lookups and makes chosen ones fail.
//
//   auto locator = fc::testing::TestServiceLocator::Create();
//   locator->Register<oqa::ITracer>(tracer.Get());
//   locator->RegisterFailure(oqa::IFeatureFlags::Id, 0, oqa::eAccessDenied);

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "oqa/service_locator.h"
#include "support/host_object.h"

namespace fc::testing {

class TestServiceLocator final : public HostObject<TestServiceLocator, oqa::IServiceLocator> {
public:
    // `fallback` (kept) answers what is not registered here.
    static oqa::Ptr<TestServiceLocator> Create(oqa::IServiceLocator* fallback = nullptr);
    explicit TestServiceLocator(oqa::Ptr<oqa::IServiceLocator> fallback)
        : m_fallback(std::move(fallback)) {}

    // Registers `service` (a new reference is kept) under (iid, key).
    template <oqa::Interface T>
    void Register(T* service, oqa::ServiceKey key = 0, oqa::InterfaceId iid = T::Id) {
        RegisterPointer(iid, key, service, service);
    }
    // Lookups of (iid, key) fail with `code`, whatever the fallback holds.
    void RegisterFailure(oqa::InterfaceId iid, oqa::ServiceKey key, oqa::result_t code);
    // Removes what is registered here for (iid, key); the fallback answers it again.
    void Unregister(oqa::InterfaceId iid, oqa::ServiceKey key = 0);
    // How many lookups of (iid, key) were made.
    int LookupCount(oqa::InterfaceId iid, oqa::ServiceKey key = 0) const;

    oqa::result_t GetInterface(oqa::InterfaceId iid, oqa::ServiceKey key,
                               void** object) noexcept override;

private:
    struct Entry {
        oqa::Ptr<oqa::IObject> owner;  // keeps the service alive
        void* pointer = nullptr;       // the interface handed out
        oqa::result_t failure = oqa::sOk;
    };
    using Slot = std::pair<oqa::InterfaceId, oqa::ServiceKey>;

    void RegisterPointer(oqa::InterfaceId iid, oqa::ServiceKey key, oqa::IObject* owner,
                         void* pointer);

    const oqa::Ptr<oqa::IServiceLocator> m_fallback;
    mutable std::mutex m_mutex;
    std::map<Slot, Entry> m_services;
    std::map<Slot, int> m_lookups;
};

}  // namespace fc::testing

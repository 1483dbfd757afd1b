/*
 * Answers lookups from a map keyed by interface id and service key. Lookups share the mutex while
 * changes take it exclusively, and displaced entries leave the map under the lock but drop their
 * references after it.
 */
#include "host/service_locator.h"

#include <mutex>

#include "framework/errors.h"

namespace fc::host {

oqa::result_t ServiceLocator::GetInterface(oqa::InterfaceId iid, oqa::ServiceKey key,
                                           void** object) noexcept try {
    if (!object)
        return oqa::eInvalidArgument;
    const std::shared_lock lock(m_mutex);
    const auto found = m_services.find({iid, key});
    if (found == m_services.end())
        return oqa::eNotFound;
    // Counted while the shared lock still keeps the entry in the map; after unlocking, an
    // Unregister could drop the last reference first.
    found->second.holder->AddRef();
    *object = found->second.interface;
    return oqa::sOk;
}
OQA_CATCH_RETURN(nullptr)

void ServiceLocator::Insert(oqa::InterfaceId iid, oqa::ServiceKey key,
                            oqa::Ptr<oqa::IObject> holder, void* interface) {
    Entry replaced{};
    {
        const std::unique_lock lock(m_mutex);
        Entry& entry = m_services[{iid, key}];
        replaced = std::exchange(entry, Entry{std::move(holder), interface});
    }
    // `replaced` releases its service here, outside the lock.
}

void ServiceLocator::Unregister(oqa::InterfaceId iid, oqa::ServiceKey key) noexcept {
    // Declared before the lock, so destroyed after it is released: a service destructor that calls
    // the locator then does not deadlock.
    std::map<Slot, Entry> removed;
    const std::unique_lock lock(m_mutex);
    if (auto node = m_services.extract({iid, key}))
        removed.insert(std::move(node));
}

void ServiceLocator::Clear() noexcept {
    std::map<Slot, Entry> removed;
    {
        const std::unique_lock lock(m_mutex);
        removed.swap(m_services);
    }
}

}  // namespace fc::host

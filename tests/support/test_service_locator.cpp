/*
 * Answers service lookups from a map of slots, counts them, and passes what it lacks to the
 * fallback. A slot holds either an object or a failure code, and a later registration replaces an
 * earlier one. One mutex guards both the slots and the counts.
 */
#include "support/test_service_locator.h"

namespace fc::testing {

oqa::Ptr<TestServiceLocator> TestServiceLocator::Create(oqa::IServiceLocator* fallback) {
    return MakeHostObject<TestServiceLocator>(oqa::Ptr<oqa::IServiceLocator>(fallback));
}

void TestServiceLocator::RegisterPointer(oqa::InterfaceId iid, oqa::ServiceKey key,
                                         oqa::IObject* owner, void* pointer) {
    const std::lock_guard lock(m_mutex);
    m_services[{iid, key}] = Entry{oqa::Ptr<oqa::IObject>(owner), pointer, oqa::sOk};
}

void TestServiceLocator::RegisterFailure(oqa::InterfaceId iid, oqa::ServiceKey key,
                                         oqa::result_t code) {
    const std::lock_guard lock(m_mutex);
    m_services[{iid, key}] = Entry{nullptr, nullptr, code};
}

void TestServiceLocator::Unregister(oqa::InterfaceId iid, oqa::ServiceKey key) {
    const std::lock_guard lock(m_mutex);
    m_services.erase({iid, key});
}

int TestServiceLocator::LookupCount(oqa::InterfaceId iid, oqa::ServiceKey key) const {
    const std::lock_guard lock(m_mutex);
    const auto it = m_lookups.find({iid, key});
    return it == m_lookups.end() ? 0 : it->second;
}

oqa::result_t TestServiceLocator::GetInterface(oqa::InterfaceId iid, oqa::ServiceKey key,
                                               void** object) noexcept try {
    std::unique_lock lock(m_mutex);
    // Counted before the search, so lookups that fail or go to the fallback count too.
    ++m_lookups[{iid, key}];
    const auto it = m_services.find({iid, key});
    if (it == m_services.end()) {
        // Released first, so that the fallback runs without this mutex held and may come back to
        // this locator without a deadlock.
        lock.unlock();
        return m_fallback ? m_fallback->GetInterface(iid, key, object) : oqa::eNotFound;
    }
    const Entry& entry = it->second;
    if (!entry.owner)
        return entry.failure;
    // The reference is added under the lock, so a concurrent Unregister cannot drop the last one
    // first; the caller owns it.
    entry.owner->AddRef();
    *object = entry.pointer;
    return oqa::sOk;
} catch (...) {
    return oqa::eOutOfMemory;
}

}  // namespace fc::testing

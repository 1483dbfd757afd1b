#pragma once
// Host service lookup and interface casts that throw.

#include <string_view>

#include "framework/exception.h"
#include "oqa/ptr.h"
#include "oqa/result.h"
#include "oqa/service_locator.h"

namespace oqa {

namespace detail {
[[noreturn]] void ThrowGetInterface(InterfaceId iid, ServiceKey key, result_t code);
[[noreturn]] void ThrowBadQueryInterface(InterfaceId iid);
}  // namespace detail

// The service, or GetInterfaceException ("Can't get interface") with the locator's result.
template <Interface T>
Ptr<T> GetInterface(IServiceLocator* locator, ServiceKey key = 0, InterfaceId iid = T::Id) {
    Ptr<T> service;
    const result_t code =
        locator ? locator->GetInterface(iid, key, service.RefVoid()) : eInvalidArgument;
    if (OQA_FAILED(code) || !service)
        detail::ThrowGetInterface(iid, key, OQA_FAILED(code) ? code : eNotFound);
    return service;
}

// Null for null; otherwise T or BadQueryInterfaceException ("Can't query interface").
template <Interface T, class U>
Ptr<T> query_interface_cast(U* object) {
    if (!object)
        return nullptr;
    Ptr<T> result;
    if (OQA_FAILED(object->QueryInterface(T::Id, result.RefVoid())) || !result)
        detail::ThrowBadQueryInterface(T::Id);
    return result;
}

// The feature is on only when IFeatureFlags exists and answers 0 for it. Traces the
// missing service at level 500 and the answer at level 700.
bool IsFeatureEnabled(IServiceLocator* locator, std::u16string_view name) noexcept;

// "name: '<element>', position: [a, b]" for messages about an XML element.
std::string DescribeElement(const char* element, std::uint32_t first, std::uint32_t second);

}  // namespace oqa

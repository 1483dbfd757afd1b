/*
 * Throws the exceptions for the header's lookup and cast templates, with positions taken from the
 * origin constants rather than from __FILE__ and __LINE__.
 */
#include "framework/interface_lookup.h"

#include "framework/trace_origins.h"

namespace oqa {

namespace detail {

void ThrowGetInterface(InterfaceId iid, ServiceKey key, result_t code) {
    throw GetInterfaceException(origin::kObjClient, origin::kGetInterfaceLine, iid, key, code);
}

void ThrowBadQueryInterface(InterfaceId iid) {
    throw BadQueryInterfaceException(origin::kQueryInterfaceCast, origin::kQueryInterfaceCastLine,
                                     iid);
}

}  // namespace detail
}  // namespace oqa

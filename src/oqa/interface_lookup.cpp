#include "oqa/interface_lookup.h"

namespace oqa {
namespace {

// The source positions that the lookup failures name, as the system has always traced them.
constexpr const char* kObjClientSource =
    "component/oqa/include/component/oqa/rtl/error_handling/../objclient";
constexpr int kGetInterfaceLine = 103;
constexpr const char* kQueryInterfaceCastSource =
    "component/oqa/include/component/oqa/rtl/query_interface_cast";

}  // namespace

namespace detail {

void ThrowGetInterface(InterfaceId iid, ServiceKey key, result_t code) {
    throw GetInterfaceException(kObjClientSource, kGetInterfaceLine, iid, key, code);
}

void ThrowBadQueryInterface(InterfaceId iid) {
    throw BadQueryInterfaceException(kQueryInterfaceCastSource, __LINE__, iid);
}

}  // namespace detail
}  // namespace oqa

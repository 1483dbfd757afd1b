#pragma once
// Host service: the registry through which the module finds every other service.
//
// Threads: objects look their services up when they are created, on any thread,
// possibly several at once; an implementation must be thread-safe.

#include "oqa/object.h"

namespace oqa {

// The host's registry of services, looked up by interface id and service key.
struct IServiceLocator : IObject {
    static constexpr InterfaceId Id = 0x4F1C2A07;
    // Stores the service's interface (one reference) and returns 0; a negative code means
    // the service is not available and *object is left unwritten.
    virtual result_t GetInterface(InterfaceId iid, ServiceKey key,
                                  void** object) noexcept = 0;  // slot 3

protected:
    ~IServiceLocator() = default;
};

}  // namespace oqa

#pragma once
// Host service (optional): switches of dotted-path features.
//
// Threads: the module may ask from several threads at once; an implementation must be
// thread-safe.

#include <cstdint>

#include "oqa/object.h"

namespace oqa {

// Optional host service: switches of dotted-path features.
struct IFeatureFlags : IObject {
    static constexpr InterfaceId Id = 0x9CAA2097;
    // 0 when the feature is on; any other value means off.
    virtual result_t IsEnabled(const char16_t* name, std::uint32_t length) noexcept = 0;  // slot 3

protected:
    ~IFeatureFlags() = default;
};

}  // namespace oqa

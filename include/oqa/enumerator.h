#pragma once
// Enumerators of objects (categories) and the cloning of an enumerator.
//
// Threads: an enumerator holds a position and is used by one thread at a time; a clone
// is independent of its original and may be used on another thread.

#include "oqa/object.h"

namespace oqa {

// Enumerator of objects (categories). MoveNext returns 0 on an element, 1 ("False") past
// the last one, negative on failure; GetCurrent is valid after a MoveNext that gave 0 and
// hands out one reference.
struct IEnumerator : IObject {
    static constexpr InterfaceId Id = 0x267D18F9;
    virtual result_t MoveNext() noexcept = 0;                     // slot 3
    virtual result_t GetCurrent(IObject** element) noexcept = 0;  // slot 4
    virtual result_t Reset() noexcept = 0;                        // slot 5

protected:
    ~IEnumerator() = default;
};

// A new enumerator over the same elements, standing before the first one.
struct ICloneable : IObject {
    static constexpr InterfaceId Id = 0x3D57631A;
    virtual result_t Clone(IEnumerator** clone) noexcept = 0;  // slot 3

protected:
    ~ICloneable() = default;
};

}  // namespace oqa

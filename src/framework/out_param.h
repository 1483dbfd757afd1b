#pragma once
// Out-parameters of interface methods.

#include <type_traits>
#include <utility>

#include "oqa/result.h"

namespace oqa {

// Stores `value` through `out` and returns 0; a null `out` is refused with 0x80000046 and
// nothing is written. Throws only what the assignment throws (copies of strings and lists:
// callers keep their catch-all for those).
template <class T, class V>
result_t StoreOut(T* out, V&& value) noexcept(std::is_nothrow_assignable_v<T&, V&&>) {
    if (!out)
        return eInvalidArgument;
    *out = std::forward<V>(value);
    return sOk;
}

}  // namespace oqa

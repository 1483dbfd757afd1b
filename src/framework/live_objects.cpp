/*
 * Owns the one counter that MakeObject raises and Release lowers.
 */
#include "framework/object_model.h"

namespace oqa::detail {

std::atomic<std::uint32_t>& LiveObjectCounter() noexcept {
    static std::atomic<std::uint32_t> counter{0};
    return counter;
}

}  // namespace oqa::detail

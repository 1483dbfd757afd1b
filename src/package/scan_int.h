#pragma once
// The "%d" conversion of the C scanf family, without its undefined behaviour on overflow.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace fc::storage {

// Skips C white space, takes an optional sign and at least one decimal digit starting at
// `pos`. On success `pos` is past the last digit. A value that does not fit 32 bits is no
// number, so that out-of-range input is refused instead of wrapping or saturating.
std::optional<std::int32_t> ScanInt32(std::string_view text, std::size_t& pos) noexcept;

}  // namespace fc::storage

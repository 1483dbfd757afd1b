#pragma once
// Checked reading of EnumHolder values.

#include <cstdint>

#include "fc/expression.h"

namespace fc {

// The holder's value; oqa::RuntimeError "Not initialized" when its flag is clear.
std::uint32_t ReadHolder(const EnumHolder& holder);

}  // namespace fc

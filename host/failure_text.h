#pragma once
// Messages of the host's own exceptions (thrown by its tools, not across the ABI).

#include <string>

#include "oqa/result.h"

namespace fc::host {

// "<message>: 0x8000004c (Not found)".
std::string WithResult(std::string message, oqa::result_t code);

}  // namespace fc::host

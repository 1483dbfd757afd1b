#pragma once
// The facts of a file as a `match --jsonl` description: keyed by the long option names,
// texts as they are matched (undecodable bytes of a name as U+FFFD), so that a line
// fed back to `match --jsonl` gets the same categories.

#include <nlohmann/json.hpp>

#include "host/fileinfo/file_info_provider.h"

namespace fcat {

// Texts that are empty (not known or not computed) are left out; numbers are always there.
nlohmann::json FactsJson(const fc::host::FileFacts& facts);

}  // namespace fcat

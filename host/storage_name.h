#pragma once
// Which file names a directory data storage opens: relative names that stay inside the
// storage's directory.

#include <string_view>

#include "oqa/result.h"

namespace fc::host {

// 0 for a name that stays inside; 0x80000045 ("Access denied") for a name that is
// absolute, holds a ".." component (with "/" or "\" as separator) or a NUL;
// 0x80000046 for an empty name.
oqa::result_t CheckStorageName(std::u16string_view name) noexcept;

}  // namespace fc::host

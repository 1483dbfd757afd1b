#pragma once
// The text form of category ids in package files and messages: 36 characters,
// 8-4-4-4-12 hexadecimal digits, the 16 bytes in text order.

#include <string>
#include <string_view>

#include "fc/category.h"

namespace fc::storage {

inline constexpr std::size_t kCategoryIdTextLength = 36;

// Reads an id as packages write it. The characters at positions 8, 13, 18 and 23 are
// skipped unchecked; in the other positions a character that is no hexadecimal digit counts
// as 0. A text of another length throws CheckResultFailedException carrying the code 1
// (which the boundary turns into 0x80000152).
CategoryId ParseCategoryId(std::string_view text);

}  // namespace fc::storage

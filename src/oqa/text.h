#pragma once
// UTF-8 / UTF-16 conversions used wherever wide texts meet narrow ones.

#include <optional>
#include <string>
#include <string_view>

#include "oqa/result.h"

namespace oqa {

// Strict conversion: invalid input (bad UTF-8, lone surrogates) gives nullopt.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);
// Lenient conversion for traces: invalid sequences become U+FFFD.
std::string Utf16ToUtf8Lossy(std::u16string_view text);
// Throws CheckResultFailedException(0x80000046) on invalid input.
std::u16string Utf8ToUtf16OrThrow(std::string_view text);
std::string Utf16ToUtf8OrThrow(std::u16string_view text);

}  // namespace oqa

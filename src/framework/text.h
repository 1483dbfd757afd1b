#pragma once
// UTF-8 / UTF-16 conversions used wherever wide texts meet narrow ones.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "oqa/result.h"

namespace oqa {

// Strict conversion: invalid input (bad UTF-8, lone surrogates) gives nullopt.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
// The same into `out`, which has room for text.size() units (UTF-16 never needs more units
// than UTF-8 has bytes); the units written, or nullopt on invalid input.
std::optional<std::size_t> Utf8ToUtf16Into(std::string_view text, char16_t* out) noexcept;
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);
// Lenient conversion for traces: invalid sequences become U+FFFD.
std::string Utf16ToUtf8Lossy(std::u16string_view text);
// Throws CheckResultFailedException(0x80000046) on invalid input.
std::u16string Utf8ToUtf16OrThrow(std::string_view text);
std::string Utf16ToUtf8OrThrow(std::u16string_view text);

}  // namespace oqa

#pragma once
// Texts between the CLI (UTF-8) and the module (UTF-16).

#include <string>
#include <string_view>

namespace fcat {

// Invalid UTF-16 becomes U+FFFD: output never fails.
std::string Utf8(std::u16string_view text);
// Throws Failure naming the text when it is not valid UTF-8.
std::u16string Utf16(const std::string& text);

}  // namespace fcat

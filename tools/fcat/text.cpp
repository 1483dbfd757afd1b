/*
 * Converts text between UTF-8 and UTF-16 through the oqa helpers; only the conversion to UTF-16
 * can refuse its input.
 */
#include "fcat/text.h"

#include "fcat/failure.h"
#include "framework/text.h"

namespace fcat {

std::string Utf8(std::u16string_view text) {
    return oqa::Utf16ToUtf8Lossy(text);
}

std::u16string Utf16(const std::string& text) {
    auto wide = oqa::Utf8ToUtf16(text);
    if (!wide)
        throw Failure("not valid UTF-8: " + text);
    return std::move(*wide);
}

}  // namespace fcat

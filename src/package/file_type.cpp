/*
 * Maps a file name to a FileType by comparing the text from its last dot, the dot included, with
 * two lower-case literals.
 */
#include "package/file_type.h"

namespace fc::storage::io_helpers {

namespace {

char16_t AsciiLower(char16_t c) noexcept {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Only `text` is folded, so `lower` must be passed in lower case already: a capital A to Z in it
// would never match.
bool EqualsIgnoringAsciiCase(std::u16string_view text, std::u16string_view lower) noexcept {
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (AsciiLower(text[i]) != lower[i])
            return false;
    }
    return true;
}

}  // namespace

oqa::result_t GetFileType(std::u16string_view fileName, FileType& type) noexcept {
    type = FileType::Unknown;
    const std::size_t dot = fileName.rfind(u'.');
    if (dot == std::u16string_view::npos)
        return oqa::eInvalidArgument;
    // For "a.b.XML" the last dot is at 3, which leaves ".XML", a match for Xml. A name that ends
    // in a dot leaves just ".", which matches neither literal.
    const std::u16string_view extension = fileName.substr(dot);
    if (EqualsIgnoringAsciiCase(extension, u".xml")) {
        type = FileType::Xml;
        return oqa::sOk;
    }
    if (EqualsIgnoringAsciiCase(extension, u".xms")) {
        type = FileType::Packed;
        return oqa::sOk;
    }
    return oqa::eUnspecified;
}

}  // namespace fc::storage::io_helpers

/*
 * Builds the paths under which a locale's file is looked for and tests them on disk. The pieces
 * are meant to run in order: lower the locale, check that it is one plain directory name, join it
 * to the root, then join the file name. LocaleDirectory does not check the locale itself, and its
 * normalisation would resolve a "..", so IsPlainLocaleName has to come first.
 */
#include "package/localization_paths.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "framework/text.h"

namespace fc::storage {

namespace {

constexpr char16_t kSeparator = u'/';

bool EndsWithSeparator(std::u16string_view path) {
    return !path.empty() && path.back() == kSeparator;
}

}  // namespace

std::string LowercaseLocale(std::string_view locale) {
    std::string lowered(locale);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

bool IsPlainLocaleName(std::string_view locale) noexcept {
    if (locale.empty() || locale == "." || locale == "..")
        return false;
    // The explicit length 3 keeps the NUL in the search set; a view made from the bare literal
    // would end before it.
    return locale.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::u16string LocaleDirectory(std::u16string_view root, std::string_view locale) {
    std::u16string joined(root);
    if (!joined.empty() && !EndsWithSeparator(joined))
        joined += kSeparator;
    // Going through unsigned char keeps byte 0xE9 at 0x00E9; where char is signed, a direct cast
    // would give 0xFFE9.
    for (const char c : locale)
        joined += static_cast<char16_t>(static_cast<unsigned char>(c));

    const std::filesystem::path normal =
        std::filesystem::path(oqa::Utf16ToUtf8OrThrow(joined)).lexically_normal();
    return oqa::Utf8ToUtf16OrThrow(normal.native());
}

std::u16string JoinFileName(std::u16string_view directory, std::u16string_view name) {
    std::u16string path(directory);
    if (name.empty())
        return path;
    if (!EndsWithSeparator(path))
        path += kSeparator;
    path += name;
    return path;
}

bool IsExistingFile(std::u16string_view path) {
    const std::optional<std::string> narrow = oqa::Utf16ToUtf8(path);
    if (!narrow || narrow->empty() || narrow->find('\0') != std::string::npos)
        return false;
    // With an error_code, status does not throw for a path it cannot examine; such a path counts
    // as not existing.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(*narrow, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace fc::storage

#pragma once
// Where a locale's localization file is looked for. Locales arrive from callers, so a
// locale is accepted only as a single plain directory name below the localization root.

#include <string>
#include <string_view>

namespace fc::storage {

// ASCII A..Z lowered byte by byte; every other byte is kept.
std::string LowercaseLocale(std::string_view locale);

// False for an empty locale, "." or "..", and one containing "/", "\" or NUL: such a
// locale would name a directory outside the localization root (or another file).
bool IsPlainLocaleName(std::string_view locale) noexcept;

// The root joined with the locale (each byte becoming one character) by "/" unless the
// root is empty or already ends with "/", then normalised lexically (redundant
// separators, "." and ".." components removed). Throws for a root that is not UTF-16.
std::u16string LocaleDirectory(std::u16string_view root, std::string_view locale);

// The name joined to the directory by "/" unless the directory ends with "/"; an empty
// name gives the directory itself.
std::u16string JoinFileName(std::u16string_view directory, std::u16string_view name);

// True when the path exists in the file system (after following links) and is not a
// directory.
bool IsExistingFile(std::u16string_view path);

}  // namespace fc::storage

#pragma once
// File names are bytes on Linux; the CLI writes them as text without losing any.
//
// Written form (tables, messages, JSON strings): the name's valid UTF-8 as it stands,
// except that a backslash becomes "\\" and every byte that is not part of valid UTF-8, and
// every control character, becomes "\xNN" (two lowercase hex digits). Names of printable
// UTF-8 without a backslash are written unchanged; UnescapeFileName gives back the
// original bytes of any written name.
//
// Matching form: the name as UTF-16 with each byte that is not part of valid UTF-8
// replaced by U+FFFD, so that a rule can still test the rest of it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fcat {

std::string EscapeFileName(std::string_view bytes);
// Nullopt for a text that no name escapes to (a lone backslash, "\x" without two digits).
std::optional<std::string> UnescapeFileName(std::string_view text);

// UTF-16 with U+FFFD for every byte that is not part of valid UTF-8. Never fails.
std::u16string Utf16Lossy(std::string_view bytes);
// Valid UTF-8 with U+FFFD for every byte that is not part of valid UTF-8.
std::string Utf8Lossy(std::string_view bytes);

// What went wrong with a file, without its name ("cannot open: No such file or
// directory"), for messages that name the file in its written form themselves.
std::string FileErrorText(const std::filesystem::filesystem_error& error);

}  // namespace fcat

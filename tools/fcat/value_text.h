#pragma once
// Reading numbers and versions the way the module reads them, and saying where that
// differs from what a person wrote. Shared by the package lint and the options that
// describe a file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fcat {

// The expected forms, for messages.
inline constexpr const char* kNumberForm =
    "a number from 0 to 4294967295: decimal, 0x followed by hexadecimal digits, or 0 followed "
    "by octal digits";
inline constexpr const char* kVersionForm =
    "a version: up to four numbers separated by dots, like 12.0 or 2.36.1.8";

struct NumberReading {
    std::optional<std::uint32_t> value;  // none: refused
    std::string problem;                 // why it was refused
    std::string note;                    // accepted, but it reads otherwise than it looks (octal)
};

// The package's one number conversion (alias values, rule number values).
NumberReading ReadNumber(std::string_view text);

struct VersionReading {
    bool hasNumber = false;  // false: the text reads as 0.0.0.0
    std::string readsAs;     // "12.2.0.14", plus " and the text 'beta'" for a tail
    bool asWritten = false;  // numbers where they were written, nothing skipped
};

VersionReading ReadVersionText(std::string_view text);

// For options: the number, or std::invalid_argument "<what>: '<text>' is not <form>".
std::uint32_t ParseNumberOption(const std::string& what, std::string_view text);
// For options: refuses a text without any number (std::invalid_argument naming the form).
void CheckVersionOption(const std::string& what, std::string_view text);

}  // namespace fcat

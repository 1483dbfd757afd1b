#pragma once
// Writes a synthetic package as YARA rules: one rule per category, named c<index>, whose
// condition tests the external variables below (declared by whoever compiles the rules and
// set for every scan). Texts compare case-insensitively (ASCII only, as YARA folds), Like
// becomes a case-insensitive anchored regular expression, versions are packed into one
// integer (PackVersion), flag tests are bit tests and In-lists chains of "or".
//
// Each rule's tests are written in the order in which fcat evaluates them: And and AndN
// take the operand written last first, so both engines stop at the same test.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "generator/synthetic_package.h"

namespace fc::bench {

inline constexpr std::array<const char*, 6> kYaraStringVariables = {
    "file_name", "file_path", "vendor_name", "product_name", "sha256", "package_name"};
inline constexpr std::array<const char*, 3> kYaraIntegerVariables = {
    "file_version", "signature_flags", "file_format"};

// The four components of a version, 16 bits each, the first in the highest bits.
std::int64_t PackVersion(const std::array<std::uint32_t, 4>& components) noexcept;
// The same for a dotted version text of up to four numbers.
std::int64_t PackVersion(std::string_view text);

// The rule name of a category.
std::string YaraRuleName(std::uint32_t index);

// Writes the rules to `file`; throws std::runtime_error when it cannot be written.
void WriteYaraRules(const SyntheticPackage& package, const std::filesystem::path& file);

}  // namespace fc::bench

#pragma once
// The release date of a package, written in its index file as "%d-%d-%dT%d:%d:%d.%dZ".

#include <array>
#include <cstdint>
#include <string_view>

namespace fc::storage {

// Year, month, day, hour, minute, second and fraction, in that order.
struct PackageVersionFields {
    std::array<std::int32_t, 7> values{};
    int converted = 0;  // fields read before the first mismatch
};

// Reads the text as sscanf reads it with "%d-%d-%dT%d:%d:%d.%dZ": each field takes optional
// leading white space, an optional sign and at least one digit; each literal character must
// match. A number that does not fit 32 bits ends the scan as a non-number would.
PackageVersionFields ScanPackageVersion(std::string_view text) noexcept;

// The releaseDate of the text: 100-ns units since 1601-01-01 UTC, plus the fraction as
// 100-ns units. Fewer than 6 fields throw ResultCodeException (0x80000069, Bases corrupted);
// an impossible calendar time throws the framework's TimeSystemError.
std::uint64_t ParsePackageVersion(std::string_view text);

}  // namespace fc::storage

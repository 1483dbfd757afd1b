#pragma once
// The file descriptions the synthetic packages are matched against.
//
// `variant` sets only the MD5 member ("Hash"), which no synthetic rule tests: descriptions
// of different variants are distinct records for the result cache but match alike, which
// is how the benchmarks measure uncached matches of one and the same file.

#include <cstdint>

#include "fc/file_info.h"

namespace fc::bench {

// The properties the generator's passing test values are chosen for.
inline constexpr char kHitVendor[] = "Contoso Ltd";
inline constexpr char kHitProduct[] = "Contoso Office Suite";
inline constexpr char kHitFileName[] = "Setup.exe";
inline constexpr char kHitPackage[] = "contoso-office";
inline constexpr char kHitFilePath[] = "/opt/contoso/office/bin/Setup.exe";
inline constexpr char kHitSha256[] =
    "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8";
inline constexpr std::uint32_t kHitFileVersion[4] = {2, 5, 1, 0};
inline constexpr std::uint32_t kHitSignatureFlags = 0x5;  // Signed | Trusted
inline constexpr std::uint32_t kHitFileFormat = 4;        // FormatPe

// Matches about 1% of the categories (those with matchesHit).
FileInfo5 HitDescription(std::uint32_t variant = 0);
// Matches no category: every test of every synthetic rule fails for it.
FileInfo5 MissDescription(std::uint32_t variant = 0);
// As MissDescription, with names and a path outside ASCII (German, Cyrillic and Greek), for
// the cost of folding them.
FileInfo5 NonAsciiMissDescription(std::uint32_t variant = 0);

}  // namespace fc::bench

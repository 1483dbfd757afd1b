#pragma once
// Writes a synthetic package as a category package on disk: index.xml (release date,
// aliases, links) and category files of at most kCategoriesPerFile categories each.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "generator/synthetic_package.h"

namespace fc::bench {

inline constexpr std::uint32_t kCategoriesPerFile = 2000;
inline constexpr char kIndexFileName[] = "index.xml";

struct WrittenPackage {
    std::filesystem::path indexFile;
    std::vector<std::filesystem::path> files;  // the index file first, then the category files
    std::uintmax_t totalBytes = 0;
};

// Writes into `directory` (created when missing; category files left there by an earlier
// run are removed); throws std::runtime_error when a file cannot be written.
WrittenPackage WritePackageXml(const SyntheticPackage& package,
                               const std::filesystem::path& directory);

}  // namespace fc::bench

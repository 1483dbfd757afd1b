#pragma once
// Where the files of one synthetic package size live inside the work directory:
// <work>/n<N>/ (the mixed mix), <work>/allow-n<N>/ (the allow-list mix) or
// <work>/distinct-n<N>/ (the allow-list mix of distinct applications) holds the package
// (fcat_bench_gen), rules.yar, and what the suite makes from them: the compiled cache and
// its saved state, and the compiled YARA rules.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "generator/synthetic_package.h"

namespace fc::bench {

struct PackagePaths {
    std::uint32_t categoryCount = 0;
    Mix mix = Mix::Mixed;
    std::filesystem::path directory;
    std::filesystem::path indexFile;
    std::filesystem::path cacheFile;
    std::filesystem::path stateFile;
    std::filesystem::path yaraSource;
    std::filesystem::path yaraCompiled;

    // The package's XML files (index file and category files), in name order.
    std::vector<std::filesystem::path> XmlFiles() const;
};

PackagePaths PathsFor(const std::filesystem::path& work, std::uint32_t categoryCount,
                      Mix mix = Mix::Mixed);

// The directory name of a package under the work directory.
std::string PackageDirectoryName(std::uint32_t categoryCount, Mix mix);

// The whole content of a file; throws std::runtime_error when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file);

}  // namespace fc::bench

#pragma once
// One synthetic package size made ready for the benchmarks: the package's categories read
// once, compiled into a cache file (with its saved state), the peer's rules compiled and
// saved, and both engines checked to agree on the matches of the benchmark descriptions.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "fc/fc.h"
#include "support/bench_host.h"
#include "support/category_list.h"
#include "support/package_paths.h"
#include "support/yara_peer.h"

namespace fc::bench {

struct PreparedPackage {
    PackagePaths paths;
    std::vector<std::filesystem::path> xmlFiles;
    std::uintmax_t xmlBytes = 0;
    std::shared_ptr<const CategoryVector> categories;  // made by the package reader, or null
    oqa::Ptr<IFileCategorizer5> categorizer;           // holding them, from paths.cacheFile
    std::vector<std::uint8_t> state;                   // its saved state
    std::uintmax_t cacheBytes = 0;
    std::optional<YaraRules> yaraRules;
    std::uintmax_t yaraCompiledBytes = 0;
    double fcatCompileSeconds = 0;  // one SetCategories
    double yaraCompileSeconds = 0;  // one compilation of rules.yar
    std::size_t hitMatches = 0;     // categories the hit description matches
};

// Throws std::runtime_error when the package is missing (run fcat_bench_gen) or the two
// engines disagree on a description.
// With `keepCategories` false the package's category objects are released once compiled.
std::unique_ptr<PreparedPackage> PreparePackage(BenchHost& host, const std::filesystem::path& work,
                                                std::uint32_t categoryCount, Mix mix,
                                                bool keepCategories);

// The indexes of the categories a categorizer matches for `file`, ascending.
std::vector<std::uint32_t> FcatMatches(IFileCategorizer5& categorizer, const FileInfo5& file);

}  // namespace fc::bench

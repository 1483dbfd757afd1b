/*
 * Derives the location of each package file from the work directory, the category count and the
 * mix. PathsFor only builds names and neither creates nor checks files, so callers test for
 * existence themselves.
 */
#include "support/package_paths.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace fc::bench {

std::vector<std::filesystem::path> PackagePaths::XmlFiles() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        // Looks at this directory without descending; the extension must be exactly ".xml" in
        // lower case.
        if (entry.is_regular_file() && entry.path().extension() == ".xml")
            files.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting gives the same list on each run.
    std::sort(files.begin(), files.end());
    return files;
}

// 1000 categories give "n1000" for the mixed mix, and the mix's name with "-n1000" after it for
// another.
std::string PackageDirectoryName(std::uint32_t categoryCount, Mix mix) {
    const std::string name = "n" + std::to_string(categoryCount);
    return mix == Mix::Mixed ? name : MixName(mix) + ("-" + name);
}

PackagePaths PathsFor(const std::filesystem::path& work, std::uint32_t categoryCount, Mix mix) {
    PackagePaths paths;
    paths.categoryCount = categoryCount;
    paths.mix = mix;
    // Made absolute, so the paths stay valid if the working directory changes later.
    paths.directory = std::filesystem::absolute(work / PackageDirectoryName(categoryCount, mix));
    paths.indexFile = paths.directory / "index.xml";
    paths.cacheFile = paths.directory / "categories.cache";
    paths.stateFile = paths.directory / "categories.state";
    paths.yaraSource = paths.directory / "rules.yar";
    paths.yaraCompiled = paths.directory / "rules.yarc";
    return paths;
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    // Stream buffer iterators skip no whitespace, so the bytes arrive unchanged; an empty file
    // gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace fc::bench

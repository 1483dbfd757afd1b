#pragma once
// A starting package for the files that are there: categories in the forms administrators
// use, each with the files it is meant to hold.
//
//   ownership  by Debian package ownership and checksum state: owned and intact, owned and
//              modified, owned without a recorded checksum, not owned
//   packages   one category per owning package, for its intact files
//   hashes     the exact SHA-256 list of the unowned executables
//   prefixes   one category per directory prefix (up to `prefixDepth` components)
//
// The rules are written so that the compiled package gives each file exactly the suggested
// categories it lists; `fcat suggest` checks that by matching every file against it.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fc/category.h"
#include "fcat/file_inventory.h"

namespace fcat {

struct SuggestionForms {
    bool ownership = true;
    bool packages = false;
    bool hashes = true;
    bool prefixes = true;
    std::size_t prefixDepth = 3;  // path components of a prefix, e.g. /usr/local/bin/
};

struct SuggestedCategory {
    fc::CategoryId id;  // derived from the form and key, so a rerun keeps the ids
    std::string form;   // "ownership", "packages", "hashes", "prefixes"
    std::string name;
    std::string description;
    std::int32_t weight = 0;
    std::string criteria;  // the Criteria element's content, XML
    std::size_t files = 0;
};

struct SuggestedPackage {
    std::vector<SuggestedCategory> categories;   // in package order
    std::vector<std::set<std::size_t>> members;  // per inventory file: indexes of categories
};

SuggestedPackage SuggestPackage(const std::vector<InventoryFile>& files,
                                const SuggestionForms& forms);

// Writes index.xml and suggested.xml into `directory` (created when missing).
void WritePackage(const SuggestedPackage& package, const std::filesystem::path& directory);

}  // namespace fcat

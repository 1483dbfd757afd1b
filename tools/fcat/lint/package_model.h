#pragma once
// What the lint pass learns of a package while it checks it: the category files, the
// aliases, and every category with the places of its child links and kept rules (the
// module's rule order, so that a rule the compiler refuses can be placed).

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "fc/category.h"
#include "fcat/lint/diagnostic.h"

namespace fcat::lint {

struct Place {
    std::string file;
    Position position;
    std::size_t endLine = 0;  // the line of the end tag, when known
};

struct ChildLink {
    std::string id;  // as the module reads it, lowercase
    Place place;
};

struct CategoryEntry {
    std::string id;  // as the module reads it, lowercase
    std::string name;
    Place place;
    std::vector<ChildLink> children;
    std::vector<Place> rules;  // the kept Criteria, in the module's order
};

struct PackageModel {
    std::vector<CategoryEntry> categories;  // in the order of first definition
    std::unordered_map<std::string, std::size_t> categoryIndex;
    std::map<std::string, std::uint32_t, std::less<>> aliases;
    // Not well-formed files: what they define is known only up to the fault.
    std::vector<std::string> brokenFiles;

    CategoryEntry* Find(const std::string& id) {
        const auto found = categoryIndex.find(id);
        return found == categoryIndex.end() ? nullptr : &categories[found->second];
    }
};

}  // namespace fcat::lint

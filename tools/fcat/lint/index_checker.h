#pragma once
// The lint pass over the index file: category file links, the release date and the
// aliases, as the module's index reader takes them.

#include <string>
#include <vector>

#include "fcat/lint/element_reporter.h"
#include "fcat/lint/package_model.h"

namespace fcat::lint {

struct CategoryFileLink {
    std::string name;  // as written in the Link element
    Place place;
};

// Checks the index file, fills the model's aliases and returns the links that name a
// file the module can read (duplicates included, as the module reads them twice).
std::vector<CategoryFileLink> CheckIndexFile(const SourceFile& file, Report& report,
                                             PackageModel& model);

}  // namespace fcat::lint

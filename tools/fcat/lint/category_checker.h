#pragma once
// The lint pass over one category file: categories, child links and, through the rule
// checker, their Criteria, as the module's category reader takes them.

#include "fcat/lint/package_model.h"
#include "fcat/lint/source_file.h"

namespace fcat::lint {

// Checks the file and adds its categories, links and kept rules to the model.
void CheckCategoryFile(const SourceFile& file, Report& report, PackageModel& model);

// Checks that need every file: links to categories that no file defines or to the
// category itself, categories that no top-level category reaches or that have neither
// rules nor children.
void CheckCategoryLinks(Report& report, const PackageModel& model);

}  // namespace fcat::lint

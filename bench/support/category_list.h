#pragma once
// A host-side enumerator over categories made beforehand, so that SetCategories is
// measured without the package's on-demand category creation.

#include <memory>
#include <vector>

#include "fc/category.h"
#include "oqa/enumerator.h"

namespace fc::bench {

using CategoryVector = std::vector<oqa::Ptr<ICategory>>;

// A new enumerator (answering IEnumerator and ICloneable) standing before the first one.
oqa::Ptr<oqa::IEnumerator> MakeCategoryList(std::shared_ptr<const CategoryVector> categories);

// Every category of an enumerator, from its current position.
CategoryVector CollectCategories(oqa::IEnumerator& categories);

}  // namespace fc::bench

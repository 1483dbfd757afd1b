#pragma once
// An enumerator over a fixed list of categories, without ICloneable.

#include <vector>

#include "fc/category.h"
#include "oqa/enumerator.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"

namespace fc {

// Stands before the first category; after the last one MoveNext gives 1 and it stays on
// the last. GetCurrent before the first successful MoveNext traces and gives 0x8000006A.
oqa::Ptr<oqa::IEnumerator> MakeCategoryListEnumerator(oqa::ITracer* tracer,
                                                      std::vector<oqa::Ptr<ICategory>> categories);

}  // namespace fc

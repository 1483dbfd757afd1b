#pragma once
// The read-only category object of a categorizer's tree. It answers ICategory and
// ICategory2, keeps the tree alive and may be used from any thread.

#include "engine/tree/category_tree.h"
#include "fc/category.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"

namespace fc {

// A new category object for `node`, which belongs to `tree`.
//   GetId, GetName, GetDescription: the node's.
//   GetExclusionRules, GetInclusionRules: 0x80000042 ("Not supported"); the rules of a
//   cache are evaluated by the categorizer only.
//   GetChildren, GetParents: a new enumerator over the linked nodes (possibly empty).
oqa::Ptr<ICategory2> MakeCachedCategory(oqa::ITracer* tracer, CategoryTreePtr tree,
                                        const CategoryNode& node);

}  // namespace fc

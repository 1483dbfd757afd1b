#pragma once
// Enumerators of cached categories: all categories of a tree, a list of categories
// (children, parents, lookup results) and match results. Each hands out a new
// CachedCategory per GetCurrent and keeps the tree alive. They answer IEnumerator and
// ICloneable; like every enumerator they belong to one thread at a time.
//
// MoveNext on an empty sequence gives 1; the first call stands on the first element; a
// call on the last element gives 1 and stays there. GetCurrent before the first MoveNext
// that gave 0 is refused with 0x8000006A ("Invalid state"). Reset and Clone stand before
// the first element.

#include <span>
#include <vector>

#include "engine/tree/category_tree.h"
#include "engine/tree/match.h"
#include "oqa/enumerator.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"

namespace fc {

// Every node of the tree, in tree order.
oqa::Ptr<oqa::IEnumerator> MakeAllCategoriesEnumerator(oqa::ITracer* tracer, CategoryTreePtr tree);

// Nodes listed by the tree itself (a node's children or parents): nothing is copied.
oqa::Ptr<oqa::IEnumerator> MakeCategoryListEnumerator(oqa::ITracer* tracer, CategoryTreePtr tree,
                                                      std::span<const CategoryNode* const> nodes);

// Nodes of the tree in a list of the caller's.
oqa::Ptr<oqa::IEnumerator> MakeCategoryListEnumerator(oqa::ITracer* tracer, CategoryTreePtr tree,
                                                      std::vector<const CategoryNode*> nodes);

// The nodes of the matches, in the list's order; the weights are not handed out.
oqa::Ptr<oqa::IEnumerator> MakeMatchEnumerator(oqa::ITracer* tracer, CategoryTreePtr tree,
                                               MatchList matches);

}  // namespace fc

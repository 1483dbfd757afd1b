#pragma once
// Lookups of a tree's categories by id, as ICategoryLookup answers them.

#include <span>
#include <vector>

#include "engine/tree/category_tree.h"

namespace fc {

// The first node in tree order with the id. None: a failed check 0x8000004C ("Not found")
// with the text "Couldn't find category with ID: " and the id's text form.
const CategoryNode& FindCategory(const CategoryTree& tree, const CategoryId& id);

// One node per id, in the given order (a repeated id gives the same node again). The first
// id without a node fails as FindCategory does; nothing is returned then.
std::vector<const CategoryNode*> FindCategories(const CategoryTree& tree,
                                                std::span<const CategoryId> ids);

}  // namespace fc

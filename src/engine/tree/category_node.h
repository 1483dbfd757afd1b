#pragma once
// One category of a categorizer's tree, as read back from the cache file.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cache/cache_file.h"
#include "fc/category.h"

namespace fc {

// A rule of the cache: its weight (the stored bits of the signed weight, compared as
// unsigned) and the rebuilt expression tree.
using RuleEntry = CachedRule;

struct CategoryNode {
    CategoryId id;
    std::u16string name;
    std::u16string description;
    std::vector<RuleEntry> rules;           // the category matches when one of these does
    std::vector<RuleEntry> exclusionRules;  // ... and none of these does
    std::vector<CategoryId> childIds;       // as stored in the cache

    // Filled when the tree is linked; refer to nodes of the same tree.
    std::vector<const CategoryNode*> parents;
    std::vector<const CategoryNode*> children;
};

}  // namespace fc

#pragma once
// The outcome of matching one file against a tree.

#include <cstdint>
#include <vector>

#include "engine/tree/category_node.h"

namespace fc {

// A node that matched, with the largest weight of its matching rules (unsigned).
struct Match {
    const CategoryNode* node = nullptr;
    std::uint32_t weight = 0;

    friend bool operator==(const Match&, const Match&) = default;
};

// The matches of one file, in tree order unless sorted for the caller.
using MatchList = std::vector<Match>;

}  // namespace fc

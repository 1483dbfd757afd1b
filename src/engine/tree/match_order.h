#pragma once
// The two orders in which matches reach the caller.

#include "engine/tree/match.h"

namespace fc {

// For MatchCategories: weight descending (unsigned), equal weights by id ascending
// (byte-wise), equal ids in tree order.
MatchList OrderByWeightThenId(MatchList matches);

// For MatchBestCategory: the match of the highest weight (unsigned) that comes first in
// tree order, whatever the order of `matches` (tree order, or the one above).
// `matches` must not be empty.
const Match& BestMatch(const MatchList& matches) noexcept;

}  // namespace fc

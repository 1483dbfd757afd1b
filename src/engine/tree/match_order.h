#pragma once
// The two orders in which matches reach the caller.

#include "engine/tree/match.h"

namespace fc {

// For MatchCategories: weight descending (unsigned), equal weights by id ascending
// (byte-wise), equal ids in tree order.
MatchList OrderByWeightThenId(MatchList matches);

// For MatchBestCategory: the first match, in tree order, of the highest weight (unsigned).
// `matches` must not be empty.
const Match& BestMatch(const MatchList& matches) noexcept;

}  // namespace fc

#include "engine/tree/match_order.h"

#include <algorithm>
#include <cassert>

namespace fc {

MatchList OrderByWeightThenId(MatchList matches) {
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        if (a.weight != b.weight)
            return a.weight > b.weight;
        return a.node->id < b.node->id;
    });
    return matches;
}

const Match& BestMatch(const MatchList& matches) noexcept {
    assert(!matches.empty());
    const Match* best = &matches.front();
    for (const Match& match : matches) {
        if (match.weight > best->weight)
            best = &match;
    }
    return *best;
}

}  // namespace fc

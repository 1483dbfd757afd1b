#include "engine/tree/match_order.h"

#include <algorithm>
#include <cassert>
#include <functional>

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
    // Nodes lie in one array in tree order, so the lower address is the earlier node.
    for (const Match& match : matches) {
        if (match.weight > best->weight ||
            (match.weight == best->weight && std::less<>()(match.node, best->node)))
            best = &match;
    }
    return *best;
}

}  // namespace fc

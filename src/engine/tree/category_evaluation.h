#pragma once
// Matching one file against a tree: the evaluation of each category and the assembly of
// the match list, with the result cache in front.

#include <cstdint>

#include "engine/file_info/file_info_record.h"
#include "engine/tree/category_tree.h"
#include "engine/tree/match.h"
#include "engine/tree/match_result_cache.h"
#include "oqa/tracer.h"

namespace fc {

// The matching nodes of the tree, in tree order, each with the weight it matches with
// (see image::ImageEvaluator::EvaluateCategory). Only the rules the tree's index finds for
// the record, and those it must always evaluate, are evaluated: a rule left out cannot
// hold and cannot fail, so the list, and any failure, are those of evaluating every
// category. A rule that fails to evaluate throws with its code.
MatchList EvaluateTree(const CategoryTree& tree, const FileInfoRecord& record,
                       oqa::ITracer* tracer);

// The same list, every rule of every category evaluated, the index unused.
MatchList EvaluateEveryCategory(const CategoryTree& tree, const FileInfoRecord& record);

struct CollectedMatches {
    MatchList matches;       // ordered by weight, then id (match_order.h)
    bool fromCache = false;  // answered by the result cache, no rule evaluated
};

// The matches of the record, in the order MatchCategories hands them out: from the cache
// when it holds the record for this tree, else evaluated, ordered and then cached (even
// when empty). A failed evaluation caches nothing. The
// cache's lock is never held while rules are evaluated, so two requests for the same new
// record may both evaluate; the first insertion wins.
CollectedMatches CollectMatches(const CategoryTreePtr& tree, const FileInfoRecord& record,
                                MatchResultCache& cache, oqa::ITracer* tracer);

}  // namespace fc

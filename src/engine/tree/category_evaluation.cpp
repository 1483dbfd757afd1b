#include "engine/tree/category_evaluation.h"

#include "engine/image/image_evaluator.h"
#include "engine/tree/match_order.h"

namespace fc {

MatchList EvaluateTree(const CategoryTree& tree, const FileInfoRecord& record, oqa::ITracer*) {
    image::ImageEvaluator<> evaluator(tree.Image(), record);
    MatchList matches;
    for (const CategoryNode& node : tree.Nodes()) {
        if (const auto weight = evaluator.EvaluateCategory(node))
            matches.push_back(Match{&node, *weight});
    }
    return matches;
}

CollectedMatches CollectMatches(const CategoryTreePtr& tree, const FileInfoRecord& record,
                                MatchResultCache& cache, oqa::ITracer* tracer) {
    if (auto cached = cache.Find(tree, record))
        return {std::move(*cached), true};
    MatchList matches = OrderByWeightThenId(EvaluateTree(*tree, record, tracer));
    cache.Insert(tree, record, matches);
    return {std::move(matches), false};
}

}  // namespace fc

#include "engine/tree/category_evaluation.h"

#include <algorithm>

#include "oqa/check.h"
#include "oqa/object_model.h"

namespace fc {

namespace {

bool Holds(const RuleEntry& rule, MatchVisitor& visitor) {
    OQA_CHECK(rule.expression->Apply(&visitor));
    return visitor.Result();
}

}  // namespace

std::optional<std::uint32_t> EvaluateCategory(const CategoryNode& node, MatchVisitor& visitor) {
    for (const RuleEntry& exclusion : node.exclusionRules) {
        if (Holds(exclusion, visitor))
            return std::nullopt;
    }
    std::optional<std::uint32_t> weight;
    for (const RuleEntry& rule : node.rules) {
        if (Holds(rule, visitor))
            weight = std::max(weight.value_or(0), rule.weight);
    }
    return weight;
}

MatchList EvaluateTree(const CategoryTree& tree, const FileInfoRecord& record,
                       oqa::ITracer* tracer) {
    const auto visitor = oqa::MakeObject<MatchVisitor>(tracer, record);
    MatchList matches;
    for (const CategoryNode& node : tree.Nodes()) {
        if (const auto weight = EvaluateCategory(node, *visitor))
            matches.push_back(Match{&node, *weight});
    }
    return matches;
}

CollectedMatches CollectMatches(const CategoryTreePtr& tree, const FileInfoRecord& record,
                                MatchResultCache& cache, oqa::ITracer* tracer) {
    if (auto cached = cache.Find(tree, record))
        return {std::move(*cached), true};
    MatchList matches = EvaluateTree(*tree, record, tracer);
    cache.Insert(tree, record, matches);
    return {std::move(matches), false};
}

}  // namespace fc

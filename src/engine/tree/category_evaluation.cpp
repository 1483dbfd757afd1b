#include "engine/tree/category_evaluation.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <span>
#include <vector>

#include "engine/image/image_evaluator.h"
#include "engine/tree/match_order.h"

namespace fc {

namespace {

using Rules = std::span<const std::uint32_t>;

// The rules posted under the record's values, ascending and each once.
class Candidates {
public:
    void Add(Rules run) {
        if (run.empty())
            return;
        if (m_runs++ == 0) {
            m_first = run;
            return;
        }
        if (m_runs == 2)
            m_merged.assign(m_first.begin(), m_first.end());
        m_merged.insert(m_merged.end(), run.begin(), run.end());
    }

    Rules Sorted() {
        if (m_runs < 2)
            return m_first;
        std::sort(m_merged.begin(), m_merged.end());
        m_merged.erase(std::unique(m_merged.begin(), m_merged.end()), m_merged.end());
        return m_merged;
    }

private:
    std::size_t m_runs = 0;
    Rules m_first;
    std::vector<std::uint32_t> m_merged;
};

// Each indexed field of the record looked up once; each prefix and suffix length, each
// flag mask the record's value holds and each version bound its version passes, keyed on
// a field, once.
Rules FindCandidates(const index::ExactValueIndex& index, const image::CategoryImage& image,
                     image::ImageEvaluator<>& evaluator, const FileInfoRecord& record,
                     Candidates& candidates) {
    for (std::uint64_t fields = index.KeyFields(); fields != 0; fields &= fields - 1) {
        const auto keyField = static_cast<std::uint32_t>(std::countr_zero(fields));
        if (keyField < index::kNumberKeyBase) {
            candidates.Add(index.Lookup(keyField, evaluator.CanonicalText(keyField),
                                        evaluator.CanonicalHash(keyField)));
        } else if (keyField >= index::kVersionKeyBase) {
            const std::uint32_t field = keyField - index::kVersionKeyBase;
            const VersionValue& version = record.VersionField(field);
            for (const std::uint32_t key : index.Probes(keyField)) {
                const image::Node& node = image.Nodes()[index.BoundNode(key)];
                const image::VersionEntry& entry = image.Versions()[node.a];
                const VersionView value{entry.components, image.Wide(entry.tail),
                                        image.Wide(entry.text)};
                if (EvaluateVersionOperation(node.operation, version, value))
                    candidates.Add(index.Postings(key));
            }
        } else if (index::IsNumberKeyField(keyField)) {
            const bool flags = keyField >= index::kFlagKeyBase;
            const std::uint32_t field =
                keyField - (flags ? index::kFlagKeyBase : index::kNumberKeyBase);
            const std::uint32_t value = record.NumberField(field);
            if (!flags) {
                candidates.Add(index.LookupNumber(keyField, value));
                continue;
            }
            for (const std::uint32_t mask : index.Probes(keyField)) {
                if ((value & mask) == mask)
                    candidates.Add(index.LookupNumber(keyField, mask));
            }
        } else {
            const bool prefix = keyField < index::kSuffixKeyBase;
            const std::uint32_t field =
                keyField - (prefix ? index::kPrefixKeyBase : index::kSuffixKeyBase);
            const std::string_view text = evaluator.CanonicalText(field);
            for (const std::uint32_t length : index.Probes(keyField)) {
                if (length > text.size())
                    break;
                const std::string_view part =
                    prefix ? text.substr(0, length) : text.substr(text.size() - length);
                candidates.Add(index.Lookup(keyField, part, image::HashBytes(part)));
            }
        }
    }
    return candidates.Sorted();
}

// Evaluates the selected rules of one category. All of them: exactly as a full walk.
// Some: the rules left out cannot hold and cannot fail (the index only leaves out rules
// of categories that cannot fail), so the order is free and the exclusion rules are only
// tried once an inclusion rule holds.
std::optional<std::uint32_t> EvaluateSelected(image::ImageEvaluator<>& evaluator,
                                              const image::CategoryImage& image,
                                              const CategoryNode& node, Rules selected) {
    const image::RuleSpan& span = image.RuleSpans()[&node - image.Categories().data()];
    if (selected.size() == std::size_t{span.ruleCount} + span.exclusionCount)
        return evaluator.EvaluateCategory(node);
    const auto rules = image.Rules();
    const std::uint32_t firstExclusion = span.firstRule + span.ruleCount;
    std::optional<std::uint32_t> weight;
    std::size_t i = 0;
    for (; i < selected.size() && selected[i] < firstExclusion; ++i) {
        const image::Rule& rule = rules[selected[i]];
        if (evaluator.Holds(rule))
            weight = std::max(weight.value_or(0), rule.weight);
    }
    if (!weight)
        return std::nullopt;
    for (; i < selected.size(); ++i) {
        if (evaluator.Holds(rules[selected[i]]))
            return std::nullopt;
    }
    return weight;
}

}  // namespace

MatchList EvaluateTree(const CategoryTree& tree, const FileInfoRecord& record, oqa::ITracer*) {
    const index::ExactValueIndex& index = tree.Index();
    image::ImageEvaluator<> evaluator(tree.Image(), record);
    Candidates candidates;
    const Rules found = FindCandidates(index, tree.Image(), evaluator, record, candidates);
    const Rules always = index.Always();

    MatchList matches;
    std::vector<std::uint32_t> group;
    std::uint32_t groupCategory = 0;
    const auto flush = [&] {
        if (group.empty())
            return;
        const CategoryNode& node = tree.Nodes()[groupCategory];
        if (const auto weight = EvaluateSelected(evaluator, tree.Image(), node, group))
            matches.push_back(Match{&node, *weight});
        group.clear();
    };
    // The union of both ascending lists, category by category in tree order.
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < found.size() || b < always.size()) {
        std::uint32_t rule;
        if (b == always.size() || (a < found.size() && found[a] < always[b])) {
            rule = found[a++];
        } else {
            if (a < found.size() && found[a] == always[b])
                ++a;
            rule = always[b++];
        }
        const std::uint32_t category = index.CategoryOf(rule);
        if (category != groupCategory)
            flush();
        groupCategory = category;
        group.push_back(rule);
    }
    flush();
    return matches;
}

MatchList EvaluateEveryCategory(const CategoryTree& tree, const FileInfoRecord& record) {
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

/*
 * Finds the categories of a tree that match one file record while evaluating few rules.
 * EvaluateTree looks the record's values up in the tree's index, merges the postings into one
 * ascending rule list, drops rules with a failing check and evaluates the rest category by
 * category. CollectMatches puts the result cache before this and the final ordering after it, and
 * EvaluateEveryCategory is the plain walk. The ascending order matters throughout: it keeps a
 * category's rules adjacent, with its inclusion rules before its exclusion rules.
 */
#include "engine/tree/category_evaluation.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "engine/image/image_evaluator.h"
#include "engine/tree/match_order.h"

namespace fc {

namespace {

using Rules = std::span<const std::uint32_t>;

// The rules posted under the record's values and those always evaluated, gathered as
// runs and handed out ascending and each once: a few are sorted, many are set in a bitmap
// over the rules and read back in order.
class Candidates {
public:
    // Keeps a view of the run, not a copy, so the memory behind it must stay valid until the
    // result of Select has been used.
    void Add(Rules run) {
        if (run.empty())
            return;
        m_runs.push_back(run);
        m_total += run.size();
    }

    // Meant to be called once per object, since neither the runs nor m_selected are cleared. The
    // result may view m_selected and then lives no longer than this object.
    Rules Select(Rules always, std::size_t ruleCount) {
        if (m_runs.empty())
            return always;
        // A single list is handed back without sorting or copying, so each run, and `always` too,
        // must already be ascending and free of duplicates.
        if (m_runs.size() == 1 && always.empty())
            return m_runs.front();
        Add(always);
        // The bitmap's cost grows with all rules, the sort's with the candidates. For 100,000
        // rules the limit is 390: 389 gathered entries are sorted, 390 go to the bitmap. Below 256
        // rules the limit is 0 and the bitmap is always used.
        if (m_total < ruleCount / kBitmapShare) {
            m_selected.reserve(m_total);
            for (const Rules run : m_runs)
                m_selected.insert(m_selected.end(), run.begin(), run.end());
            std::sort(m_selected.begin(), m_selected.end());
            m_selected.erase(std::unique(m_selected.begin(), m_selected.end()), m_selected.end());
            return m_selected;
        }
        // Rounds up to whole words, so 65 rules take 2. Every rule number must be below ruleCount,
        // or its bit would be written outside the vector.
        std::vector<std::uint64_t> bits((ruleCount + 63) / 64, 0);
        for (const Rules run : m_runs) {
            for (const std::uint32_t rule : run)
                bits[rule / 64] |= std::uint64_t{1} << (rule % 64);
        }
        m_selected.reserve(m_total);
        for (std::size_t w = 0; w < bits.size(); ++w) {
            // `word & (word - 1)` clears the lowest set bit, so rules come out ascending: word 1
            // holding 0b1010 gives 64 + 1 = 65, then 64 + 3 = 67.
            for (std::uint64_t word = bits[w]; word != 0; word &= word - 1)
                m_selected.push_back(static_cast<std::uint32_t>(w * 64) +
                                     static_cast<std::uint32_t>(std::countr_zero(word)));
        }
        return m_selected;
    }

private:
    // Fewer candidates than one in this many rules are sorted.
    static constexpr std::size_t kBitmapShare = 256;

    std::vector<Rules> m_runs;
    // Counts a rule once per run that holds it, so it is an upper bound for the size of the
    // selection.
    std::size_t m_total = 0;
    std::vector<std::uint32_t> m_selected;
};

// Each indexed field of the record looked up once; each prefix and suffix length, each
// flag mask the record's value holds and each version bound its version passes, keyed on
// a field, once.
void FindCandidates(const index::ExactValueIndex& index, const image::CategoryImage& image,
                    image::ImageEvaluator<>& evaluator, const FileInfoRecord& record,
                    Candidates& candidates) {
    // Visits the set bits of the mask, lowest first. The bit's number is the key field, and the
    // range it falls in decides how the record's value is looked up.
    for (std::uint64_t fields = index.KeyFields(); fields != 0; fields &= fields - 1) {
        const auto keyField = static_cast<std::uint32_t>(std::countr_zero(fields));
        if (keyField < index::kNumberKeyBase) {
            candidates.Add(index.Lookup(keyField, evaluator.KeyHash(keyField)));
        } else if (keyField >= index::kVersionKeyBase) {
            const std::uint32_t field = keyField - index::kVersionKeyBase;
            const VersionValue& version = record.VersionField(field);
            const auto passes = [&](std::uint32_t at) {
                const image::Node& node = image.Nodes()[at];
                const image::VersionEntry& entry = image.Versions()[node.a];
                const VersionView value{entry.components, image.Wide(entry.tail),
                                        image.Wide(entry.text)};
                return EvaluateVersionOperation(node.operation, version, value);
            };
            for (const std::uint32_t bound : index.Probes(keyField)) {
                const std::uint32_t upper = index.UpperBoundNode(bound);
                // A bound can be paired with an upper one, and its postings are then added only if
                // the version passes both. kNoBound marks a bound that stands alone.
                if (passes(index.BoundNode(bound)) &&
                    (upper == index::ExactValueIndex::kNoBound || passes(upper)))
                    candidates.Add(index.BoundPostings(bound));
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
            // All bits of the mask must be set in the value: 0b0111 holds mask 0b0101, 0b0011 does
            // not. The postings are keyed by the mask, so the lookup takes the mask and not the
            // value.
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
                // Stopping here relies on the lengths being in ascending order: once one exceeds
                // the text, so do the rest. It also keeps the subtraction for suffixes from
                // wrapping.
                if (length > text.size())
                    break;
                const std::string_view part =
                    prefix ? text.substr(0, length) : text.substr(text.size() - length);
                candidates.Add(index.Lookup(keyField, image::HashBytes(part)));
            }
        }
    }
    for (std::uint32_t fields = index.GramFields(); fields != 0; fields &= fields - 1) {
        const auto field = static_cast<std::uint32_t>(std::countr_zero(fields));
        const std::string_view text = evaluator.CanonicalText(field);
        // Looks up every overlapping window of the text. The bound is written as a sum because
        // `text.size() - kGramLength` would wrap for a text shorter than one gram, which now gives
        // no lookup. A gram that occurs twice adds its run twice, and Select removes the
        // duplicates.
        for (std::size_t at = 0; at + index::kGramLength <= text.size(); ++at)
            candidates.Add(index.LookupGram(field, index::GramAt(text.data() + at)));
    }
}

// Whether the record passes a check of a candidate rule (exact_value_index.h): when it
// does not, the rule cannot hold.
bool Passes(const index::RuleCheck& check, image::ImageEvaluator<>& evaluator,
            const FileInfoRecord& record) {
    // Checks compare only the low 32 bits of a hash. Equal bits may be a coincidence, which merely
    // lets the rule through to its full evaluation; different bits prove that the texts differ.
    const auto low32 = [](std::uint64_t hash) { return static_cast<std::uint32_t>(hash); };
    switch (check.kind) {
        case index::CheckKind::None:
            return true;
        case index::CheckKind::Equal:
            return low32(evaluator.KeyHash(check.field)) == check.value;
        case index::CheckKind::Prefix: {
            const std::string_view text = evaluator.CanonicalText(check.field);
            return text.size() >= check.length &&
                   low32(image::HashBytes(text.substr(0, check.length))) == check.value;
        }
        case index::CheckKind::Suffix: {
            const std::string_view text = evaluator.CanonicalText(check.field);
            // The size is tested first, because for a shorter text the subtraction would wrap and
            // substr would throw.
            return text.size() >= check.length &&
                   low32(image::HashBytes(text.substr(text.size() - check.length))) == check.value;
        }
        case index::CheckKind::Piece: {
            char piece[index::kGramLength];
            // The value carries the piece as raw bytes in memory order, so it is copied out and
            // not converted as a number.
            std::memcpy(piece, &check.value, sizeof piece);
            return evaluator.CanonicalText(check.field).find({piece, sizeof piece}) !=
                   std::string_view::npos;
        }
        case index::CheckKind::Members: {
            // All bits derived from the record's hash must be present in the check's value. They
            // may stem from different members, so a pass does not prove membership and the full
            // evaluation decides.
            const std::uint32_t bits = index::MemberBits(evaluator.KeyHash(check.field));
            return (check.value & bits) == bits;
        }
        case index::CheckKind::Number:
            // For this kind and for Version, `length` carries the operation and not a length.
            return EvaluateNumberOperation(check.length, record.NumberField(check.field),
                                           check.value);
        case index::CheckKind::FileFlag:
            return record.FileFlag();
        case index::CheckKind::Version:
            // The value packs the two leading components in 16 bits each, and the others are 0:
            // 0x000A0002 stands for 10.2.0.0.
            return EvaluateVersionOperation(
                check.length, record.VersionField(check.field),
                VersionView{{check.value >> 16, check.value & 0xFFFF, 0, 0}, {}, {}});
    }
    // Reached by a kind without a case above. Passing costs one full evaluation, while refusing
    // could drop a rule that holds.
    return true;
}

// The candidates whose checks all pass, in their order.
Rules PassingChecks(const index::ExactValueIndex& index, image::ImageEvaluator<>& evaluator,
                    const FileInfoRecord& record, Rules candidates,
                    std::vector<std::uint32_t>& kept) {
    // The returned list is a view of `kept`, so the caller must leave that vector alone while
    // using it.
    kept.clear();
    kept.reserve(candidates.size());
    for (const std::uint32_t rule : candidates) {
        const auto checks = index.Checks(rule);
        // True for a rule without checks, which is therefore kept; otherwise it stops at the first
        // check that fails.
        if (std::all_of(checks.begin(), checks.end(), [&](const index::RuleCheck& check) {
                return Passes(check, evaluator, record);
            }))
            kept.push_back(rule);
    }
    return kept;
}

// Evaluates the selected rules of one category. All of them: exactly as a full walk.
// Some: the rules left out cannot hold and cannot fail (the index only leaves out rules
// of categories that cannot fail), so the order is free and the exclusion rules are only
// tried once an inclusion rule holds.
std::optional<std::uint32_t> EvaluateSelected(image::ImageEvaluator<>& evaluator,
                                              const image::CategoryImage& image,
                                              const CategoryNode& node, Rules selected) {
    // `node` must be an element of the image's own category array: its offset there is the index
    // of its rule span.
    const image::RuleSpan& span = image.RuleSpans()[&node - image.Categories().data()];
    // Comparing counts is enough because the selected rules are distinct and all belong to this
    // category: with 3 inclusion and 2 exclusion rules, 5 selected means all.
    if (selected.size() == std::size_t{span.ruleCount} + span.exclusionCount)
        return evaluator.EvaluateCategory(node);
    const auto rules = image.Rules();
    // Exclusion rules follow the inclusion rules directly: firstRule 10 and ruleCount 3 put the
    // first one at 13. An ascending list thus crosses from one kind to the other once, and both
    // loops can share `i`.
    const std::uint32_t firstExclusion = span.firstRule + span.ruleCount;
    std::optional<std::uint32_t> weight;
    std::size_t i = 0;
    for (; i < selected.size() && selected[i] < firstExclusion; ++i) {
        const image::Rule& rule = rules[selected[i]];
        // The loop does not stop at the first rule that holds, because the result is the largest
        // weight among them. A weight of 0 still sets the optional and counts as a match.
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
    // The first use of a tree builds its index under a once-flag, so concurrent first calls wait
    // for one build.
    const index::ExactValueIndex& index = tree.Index();
    image::ImageEvaluator<> evaluator(tree.Image(), record);
    Candidates candidates;
    FindCandidates(index, tree.Image(), evaluator, record, candidates);
    std::vector<std::uint32_t> kept;
    const Rules selected =
        PassingChecks(index, evaluator, record,
                      candidates.Select(index.Always(), tree.Image().Rules().size()), kept);

    MatchList matches;
    // Category by category in tree order: the selected rules of a category are adjacent.
    const auto spans = tree.Image().RuleSpans();
    for (std::size_t begin = 0; begin < selected.size();) {
        const std::uint32_t category = index.CategoryOf(selected[begin]);
        const image::RuleSpan& span = spans[category];
        // One past the category's last rule; the first selected rule at or beyond it opens the
        // next category. Categories without a selected rule are never visited and give no match.
        const std::uint32_t categoryEnd = span.firstRule + span.ruleCount + span.exclusionCount;
        std::size_t end = begin + 1;
        while (end < selected.size() && selected[end] < categoryEnd)
            ++end;
        // The match stores the address of this node, so the list is usable only while the tree
        // lives.
        const CategoryNode& node = tree.Nodes()[category];
        if (const auto weight = EvaluateSelected(evaluator, tree.Image(), node,
                                                 selected.subspan(begin, end - begin)))
            matches.push_back(Match{&node, *weight});
        begin = end;
    }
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
    // Needs no ordering, because the list inserted below is already ordered.
    if (auto cached = cache.Find(tree, record))
        return {std::move(*cached), true};
    MatchList matches = OrderByWeightThenId(EvaluateTree(*tree, record, tracer));
    // Must precede the return, which moves `matches` away.
    cache.Insert(tree, record, matches);
    return {std::move(matches), false};
}

}  // namespace fc

#include "engine/index/exact_value_index.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "engine/index/scratch_array.h"

namespace fc::index {

namespace {

using detail::CacheTag;
using image::CategoryImage;
using image::Node;

constexpr std::uint64_t kNoKeys = std::numeric_limits<std::uint64_t>::max();

// The expected share of files a value of the field lets through, as a relative cost: a
// hash names one file, a path or a name a few, a vendor or an issuer many, a file format
// or a flag word a large part of every machine.
std::uint64_t FieldCost(std::uint32_t keyField) noexcept {
    switch (keyField) {
        case string_field::Hash:
        case string_field::FileMd5Hash:
        case string_field::FileSha256Hash:
        case string_field::CertificateThumbprint:
            return 1;
        case string_field::FilePath:
        case string_field::CertificatePublicKey:
        case string_field::CertificateSerial:
            return 4;
        case string_field::FileName:
        case string_field::PackageName:
            return 16;
        case string_field::CertificateSubject:
            return 256;
        case string_field::VendorName:
        case string_field::ProductName:
        case string_field::CertificateIssuer:
            return 1024;
        case string_field::MarketCategory:
            return 2048;
        case NumberKeyField(number_field::FileFormat):
        case NumberKeyField(number_field::Domain):
            return 1 << 16;
        case kVersionKeyBase + version_field::ProductVersion:
        case kVersionKeyBase + version_field::FileVersion:
        case kVersionKeyBase + version_field::OsVersion:
            return 1 << 18;
        default:
            return 1 << 20;
    }
}

// Both stop at kNoKeys - 1, which is still a key set.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) || sum == kNoKeys ? kNoKeys - 1 : sum;
}

std::uint64_t SaturatingMultiply(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t product;
    return __builtin_mul_overflow(a, b, &product) || product == kNoKeys ? kNoKeys - 1 : product;
}

// Whether evaluating the node can throw instead of answering: operation codes outside
// their kind's range and version fields other than 0..2 are refused at match time.
bool MayFail(const Node& node) noexcept {
    switch (node.kind) {
        case CacheTag::StringOperation:
            return node.operation > static_cast<std::uint32_t>(OperationCode::EndsWith);
        case CacheTag::VersionOperation:
            return node.operation > static_cast<std::uint32_t>(OperationCode::LessOrEqual) ||
                   node.field >= version_field::Count;
        case CacheTag::NumberOperation:
            return node.operation > static_cast<std::uint32_t>(NumberOperation::FlagNotSetAny);
        default:
            return false;
    }
}

constexpr std::uint32_t kPrefixCostFactor = 64;
constexpr std::uint32_t kSuffixCostFactor = 128;
constexpr std::uint32_t kGramCostFactor = 256;
// Files without a version (scripts, most Linux binaries) pass every upper bound.
constexpr std::uint32_t kUpperBoundFactor = 1 << 12;

// The keys a text test gives, as a run of its value's bytes and a key field.
struct TextKey {
    image::Run bytes;
    std::uint32_t keyField = 0;
    std::uint64_t cost = kNoKeys;
};

constexpr std::uint32_t kNoNode = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kRangeChoice = kNoNode - 1;
// A version range (a lower and an upper bound of one field under one And) weighs less
// than its lower bound alone.
constexpr std::uint32_t kRangeDivisor = 4;

// 32 bytes: one is written for every node the walk visits.
struct Choice {
    Choice() = default;
    explicit(false) Choice(std::uint64_t c, std::uint32_t o = 0) noexcept : cost(c), operand(o) {}
    explicit Choice(const TextKey& key) noexcept
        : cost(key.cost), textBytes(key.bytes), textKeyField(key.keyField) {}

    std::uint64_t cost = kNoKeys;
    std::uint32_t operand = 0;  // And, AndN: the operand whose key set is taken
    // And, AndN: when not kNoNode, the key is the range of the lower bound `operand` and
    // this upper bound.
    std::uint32_t upper = kNoNode;
    // String operation: its key.
    image::Run textBytes;
    std::uint32_t textKeyField = 0;
};
static_assert(sizeof(Choice) == 32);

// The 4-byte pieces of a Contains value, or of the literal runs of a Like pattern (the
// text between wildcards), with their offsets in the value: every one occurs in a text
// that the test holds for.
bool IsWildcard(char c) noexcept {
    return c == '*' || c == '?';
}

template <class Visit>
void ForEachGram(std::string_view value, bool pattern, Visit&& visit) {
    std::size_t runStart = 0;
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i < value.size() && !(pattern && IsWildcard(value[i])))
            continue;
        for (std::size_t at = runStart; at + kGramLength <= i; ++at)
            visit(static_cast<std::uint32_t>(at), GramAt(value.data() + at));
        runStart = i + 1;
    }
}

constexpr std::uint32_t kMinimumBucketBits = 6;
constexpr std::uint32_t kDropped = std::numeric_limits<std::uint32_t>::max();
// A key is popular when more rules than this are filed in its bucket (at least
// kPopularPostings, at least one rule in kPopularShare).
constexpr std::size_t kPopularPostings = 32;
constexpr std::size_t kPopularShare = 1024;
// Buckets of up to this many pairs are sorted by insertion.
constexpr std::size_t kInsertionSortLimit = 16;

}  // namespace

class IndexBuilder {
public:
    IndexBuilder(const CategoryImage& image, ExactValueIndex& index)
        : m_image(image), m_nodes(image.Nodes()), m_rules(image.Rules()), m_index(index) {}

    void Build() {
        m_index.m_spans = m_image.RuleSpans();
        m_index.m_categoryAt.assign(m_rules.size() / ExactValueIndex::kRulesPerMark + 1, 0);
        m_index.m_checkWords.assign(m_rules.size() / 64 + 1, {});
        // About one key per In-list member and per test node.
        m_pairs.Reserve(m_image.MemberCount() + m_nodes.size() / 2);
        // Room for a probe per fourth node at once: a block that grows step by step leaves
        // each smaller one behind in the heap.
        m_probeScratch.Reserve(m_nodes.size() / 4);
        const std::size_t gramSlots = std::bit_ceil(std::max<std::size_t>(64, m_nodes.size() / 4));
        m_gramCounts.Assign(gramSlots, 0);
        m_gramShift = 64 - static_cast<std::uint32_t>(std::countr_zero(gramSlots));
        m_listHashes.Assign(m_image.Lists().size(), kNoNode);
        m_firstChoice.Assign(m_rules.size(), kNoNode);
        m_memberHashes.Reserve(m_image.MemberCount());
        const auto spans = m_image.RuleSpans();
        for (std::uint32_t c = 0; c < spans.size(); ++c)
            AddCategory(c, spans[c]);
        CountBuckets();
        Rebalance();
        FillBuckets();
        CollectProbes();
        m_index.m_always.shrink_to_fit();
        m_index.m_checks.shrink_to_fit();
        std::uint64_t before = 0;
        for (ExactValueIndex::CheckWord& word : m_index.m_checkWords) {
            word.before = before;
            before += static_cast<std::uint64_t>(std::popcount(word.rules));
        }
    }

private:
    // A rule filed under a key; rule is kDropped once the rule has chosen again.
    struct Pair {
        std::uint64_t hash;
        std::uint32_t rule;
    };
    // What a prefix, suffix, flag or version pair is probed with: a length, a mask or the
    // bound's node.
    struct Probe {
        std::uint32_t pair;
        std::uint32_t keyField;
        std::uint32_t value;
        std::uint32_t upper;  // a version range's upper bound, else kNoNode
    };

    void AddCategory(std::uint32_t c, const image::RuleSpan& category) {
        const std::uint32_t first = category.firstRule;
        const std::uint32_t end = first + category.ruleCount + category.exclusionCount;
        constexpr std::uint32_t kMark = ExactValueIndex::kRulesPerMark;
        for (std::uint32_t r = (first + kMark - 1) / kMark * kMark; r < end; r += kMark)
            m_index.m_categoryAt[r / kMark] = c;
        if (first == end)
            return;
        const std::size_t pairs = m_pairs.Size();
        const std::size_t probes = m_probeScratch.Size();
        const std::size_t always = m_index.m_always.size();
        m_mayFail = false;
        for (std::uint32_t r = first; r < end; ++r) {
            if (!AddRule(r))
                m_index.m_always.push_back(r);
        }
        if (!m_mayFail)
            return;
        // A category holding a test that could fail to evaluate is evaluated in full, as
        // the plain walk would: its rules are filed under nothing.
        m_pairs.Truncate(pairs);
        m_probeScratch.Truncate(probes);
        m_index.m_always.resize(always);
        for (std::uint32_t r = first; r < end; ++r)
            m_index.m_always.push_back(r);
    }

    // The nodes of rule r are [root, NodeEnd(r)): the decoder stores each rule's tree in
    // pre-order, rule after rule.
    std::uint32_t NodeEnd(std::uint32_t rule) const noexcept {
        return rule + 1 < m_rules.size() ? m_rules[rule + 1].root
                                         : static_cast<std::uint32_t>(m_nodes.size());
    }

    // Chooses the rule's key set and files the rule under its keys; false when it has none.
    bool AddRule(std::uint32_t rule) {
        const std::uint32_t root = m_rules[rule].root;
        const std::uint32_t end = NodeEnd(rule);
        const Node& top = m_nodes[root];
        if (end - root == 1)
            return AddTests(rule, root, {&root, 1});
        if (top.kind == CacheTag::And && end - root == 3) {
            const std::uint32_t operands[] = {root + 1, top.a};
            return AddTests(rule, root, operands);
        }
        if (top.kind == CacheTag::AndN && end - root == 1u + top.extra)
            return AddTests(rule, root, Operands(top));
        // Every choice of the rule is written before it is read, so the array only grows.
        if (m_choices.size() < end - root)
            m_choices.resize(end - root);
        // Back to front: every operand comes after its node.
        for (std::uint32_t i = end; i-- > root;) {
            Visit(i);
            m_choices[i - root] = Choose(i, root);
        }
        if (m_choices[0].cost == kNoKeys)
            return false;
        // A rule under a key that many rules share is a candidate for many files: only
        // those, which choose again, get checks.
        if (m_weighByPostings)
            ChooseChecks(rule, root, KeyTest(root));
        m_stack.assign(1, root);
        while (!m_stack.empty()) {
            const std::uint32_t at = m_stack.back();
            m_stack.pop_back();
            Emit(at, root, rule);
        }
        return true;
    }

    // A rule that is one test or an And or AndN of tests (most rules): its key set is that
    // of one of the tests, or a version range of two of them, found without a choice per
    // node. When choosing again, the tests are weighed from the one of least unweighed cost
    // on, until that cost (which weighing only ever raises) reaches the best weighed one.
    bool AddTests(std::uint32_t rule, std::uint32_t root, std::span<const std::uint32_t> tests) {
        Choice best;
        std::uint32_t bestTest = kNoNode;
        if (!m_weighByPostings) {
            // Back to front, as the nodes are visited; of equal costs the first test wins.
            for (std::size_t k = tests.size(); k-- > 0;) {
                Visit(tests[k]);
                const Choice choice = Choose(tests[k], root);
                if (choice.cost <= best.cost) {
                    best = choice;
                    bestTest = tests[k];
                }
            }
            if (tests.size() > 1) {
                const Choice range = WithRange(best, tests);
                if (range.upper != kNoNode)
                    best = range;
            }
            m_firstChoice[rule] = best.upper != kNoNode ? kRangeChoice : bestTest;
        } else {
            best = ChooseWeighed(rule, root, tests, bestTest);
        }
        if (best.cost == kNoKeys)
            return false;
        if (m_weighByPostings && tests.size() > 1)
            ChooseChecks(rule, root, best.upper != kNoNode ? kNoNode : bestTest);
        if (m_weighByPostings &&
            (best.upper != kNoNode ? kRangeChoice : bestTest) == m_firstChoice[rule] &&
            !HasKeysToChoose(m_firstChoice[rule])) {
            // The keys it has: filed already.
            m_keptKeys = true;
            return true;
        }
        if (best.upper != kNoNode)
            EmitRange(best.operand, best.upper, rule);
        else
            EmitTest(bestTest, best, rule);
        return true;
    }

    // Weighed by the rules in their buckets: of the tests (and a range of two of them) the
    // cheapest, ties to the first test, a range only when cheaper.
    Choice ChooseWeighed(std::uint32_t rule, std::uint32_t root,
                         std::span<const std::uint32_t> tests, std::uint32_t& bestTest) {
        const std::uint32_t first = m_firstChoice[rule];
        // Unweighed costs, ascending (by position on ties); the range last.
        m_terms.clear();
        m_weighByPostings = false;
        for (std::uint32_t k = 0; k < tests.size(); ++k)
            m_terms.push_back({Choose(tests[k], root).cost, k});
        m_weighByPostings = true;
        std::uint32_t lower = kNoNode;
        std::uint32_t upper = kNoNode;
        if (tests.size() > 1 && FindRange(tests, lower, upper))
            m_terms.push_back({FieldCost(kVersionKeyBase + m_nodes[lower].field) / kRangeDivisor,
                               static_cast<std::uint32_t>(tests.size())});
        for (std::size_t k = 1; k < m_terms.size(); ++k) {
            const auto term = m_terms[k];
            std::size_t at = k;
            for (; at > 0 && m_terms[at - 1].first > term.first; --at)
                m_terms[at] = m_terms[at - 1];
            m_terms[at] = term;
        }
        Choice best;
        std::uint32_t bestPlace = kNoNode;
        for (const auto& [bound, place] : m_terms) {
            if (bound > best.cost || bound == kNoKeys)
                break;
            if (place == tests.size()) {
                const std::uint64_t cost =
                    first == kRangeChoice
                        ? FiledWeight(bound)
                        : SaturatingMultiply(bound, Weight(RangeHash(lower, upper)));
                if (cost < best.cost) {
                    best = {cost, lower};
                    best.upper = upper;
                    bestPlace = place;
                }
                continue;
            }
            const Choice choice = tests[place] == first && !HasKeysToChoose(first)
                                      ? FiledChoice(first, bound)
                                      : Choose(tests[place], root);
            if (choice.cost < best.cost || (choice.cost == best.cost && place < bestPlace)) {
                best = choice;
                bestPlace = place;
            }
        }
        bestTest = bestPlace < tests.size() ? tests[bestPlace] : kNoNode;
        return best;
    }

    // Whether the first choice of a rule is a test of which weighing may choose another key
    // (a Contains or Like); a range or any other test has one key set.
    bool HasKeysToChoose(std::uint32_t choice) const noexcept {
        if (choice == kRangeChoice || choice == kNoNode)
            return false;
        const Node& node = m_nodes[choice];
        return node.kind == CacheTag::StringOperation &&
               (node.operation == static_cast<std::uint32_t>(OperationCode::Like) ||
                node.operation == static_cast<std::uint32_t>(OperationCode::Contains));
    }

    // The first choice `test` of the rule choosing again, weighed as Choose weighs it, from
    // the pairs it filed (m_filed): each of its keys' unweighed cost times the rules in the
    // key's bucket, without hashing a value again.
    Choice FiledChoice(std::uint32_t test, std::uint64_t unweighed) {
        const Node& node = m_nodes[test];
        Choice choice;
        if (node.kind == CacheTag::StringOperation) {
            // Its one key, found again unweighed; its cost replaced.
            m_weighByPostings = false;
            choice = Choose(test, test);
            m_weighByPostings = true;
        }
        switch (node.kind) {
            case CacheTag::InList:
                choice.cost = FiledWeight(FieldCost(node.field), true);
                break;
            case CacheTag::NumberOperation:
                choice.cost = FiledWeight(
                    FieldCost(static_cast<NumberOperation>(node.operation) == NumberOperation::Equal
                                  ? NumberKeyField(node.field)
                                  : FlagKeyField(node.field)),
                    true);
                break;
            default:
                choice.cost = FiledWeight(unweighed);
                break;
        }
        return choice;
    }

    // Of the pairs filed for the first choice: `cost` times the rules in the bucket of its
    // one key, or (`perKey`) the sum over its keys of `cost` times the rules in each one's.
    std::uint64_t FiledWeight(std::uint64_t cost, bool perKey = false) const noexcept {
        if (!perKey)
            return m_filed.empty() ? cost : SaturatingMultiply(cost, Weight(m_filed.front().hash));
        std::uint64_t sum = 0;
        for (const Pair& pair : m_filed)
            sum = SaturatingAdd(sum, SaturatingMultiply(cost, Weight(pair.hash)));
        return sum;
    }

    // The test the rule's key set comes from when it is one test of the rule's And chain;
    // otherwise an Or, an OrN or kNoNode (a version range, whose bounds are never checks).
    std::uint32_t KeyTest(std::uint32_t root) const noexcept {
        std::uint32_t at = root;
        while (m_nodes[at].kind == CacheTag::And || m_nodes[at].kind == CacheTag::AndN) {
            const Choice& choice = m_choices[at - root];
            if (choice.upper != kNoNode)
                return kNoNode;
            at = choice.operand;
        }
        return at;
    }

    // The rule's checks: of the tests reached from its root through And and AndN only,
    // other than `key`, the most selective ones the record alone answers.
    void ChooseChecks(std::uint32_t rule, std::uint32_t root, std::uint32_t key) {
        std::array<std::pair<std::uint64_t, std::uint32_t>, kChecksPerRule> best;
        best.fill({kNoKeys, kNoNode});
        m_stack.assign(1, root);
        while (!m_stack.empty()) {
            const std::uint32_t at = m_stack.back();
            m_stack.pop_back();
            const Node& node = m_nodes[at];
            if (node.kind == CacheTag::And) {
                m_stack.push_back(node.a);
                m_stack.push_back(at + 1);
                continue;
            }
            if (node.kind == CacheTag::AndN) {
                const auto operands = Operands(node);
                m_stack.insert(m_stack.end(), operands.rbegin(), operands.rend());
                continue;
            }
            if (at == key)
                continue;
            std::pair<std::uint64_t, std::uint32_t> candidate{CheckCost(node), at};
            for (auto& slot : best) {
                if (candidate.first < slot.first)
                    std::swap(candidate, slot);
            }
        }
        if (best[0].first == kNoKeys)
            return;
        // A rule's checks are found by their rank among the rules with checks: they are
        // kept in rule order (rules choose again in ascending order; any other would go
        // without checks).
        if (!m_index.m_checks.empty() && rule <= m_lastRuleWithChecks)
            return;
        m_lastRuleWithChecks = rule;
        m_index.m_checkWords[rule / 64].rules |= std::uint64_t{1} << (rule % 64);
        for (std::uint32_t i = 0; i < kChecksPerRule; ++i)
            m_index.m_checks.push_back(best[i].first == kNoKeys ? RuleCheck{}
                                                                : CheckOf(m_nodes[best[i].second]));
    }

    // How much of what reaches a check it lets through, as FieldCost weighs keys; kNoKeys
    // for a test the record alone cannot answer.
    std::uint64_t CheckCost(const Node& node) const noexcept {
        switch (node.kind) {
            case CacheTag::StringOperation: {
                if (node.flags & image::kValueHasLoneSurrogate)
                    return kNoKeys;
                const std::uint64_t cost = FieldCost(node.field);
                switch (static_cast<OperationCode>(node.operation)) {
                    case OperationCode::Equal:
                        return cost;
                    case OperationCode::BeginsWith:
                        return node.extra == 0 ? kNoKeys : cost * kPrefixCostFactor;
                    case OperationCode::EndsWith:
                        return node.extra == 0 ? kNoKeys : cost * kSuffixCostFactor;
                    case OperationCode::Contains:
                        return node.extra < kGramLength ? kNoKeys : cost * kGramCostFactor;
                    case OperationCode::Like:
                        return LikeCheck(node).kind == CheckKind::None ? kNoKeys
                                                                       : cost * kPrefixCostFactor;
                    default:
                        return kNoKeys;
                }
            }
            case CacheTag::InList:
                return SaturatingMultiply(
                    FieldCost(node.field),
                    std::max<std::uint32_t>(1, m_image.Lists()[node.a].memberCount));
            case CacheTag::NumberOperation:
                switch (static_cast<NumberOperation>(node.operation)) {
                    case NumberOperation::Equal:
                        return FieldCost(NumberKeyField(node.field));
                    case NumberOperation::FlagSetAll:
                    case NumberOperation::FlagSetAny:
                        return FieldCost(FlagKeyField(node.field));
                    default:
                        return kNoKeys - 3;
                }
            case CacheTag::FileFlag:
                return kNoKeys - 2;
            case CacheTag::VersionOperation:
                return IsShortVersionBound(node) ? FieldCost(kVersionKeyBase + node.field)
                                                 : kNoKeys;
            default:
                return kNoKeys;
        }
    }

    // A version bound whose value is major.minor, each below 65536, without a tail.
    bool IsShortVersionBound(const Node& node) const noexcept {
        if (!IsVersionBound(node))
            return false;
        const image::VersionEntry& entry = m_image.Versions()[node.a];
        return entry.components[0] <= 0xFFFF && entry.components[1] <= 0xFFFF &&
               entry.components[2] == 0 && entry.components[3] == 0 && entry.tail.length == 0;
    }

    RuleCheck CheckOf(const Node& node) {
        const auto field = static_cast<std::uint8_t>(node.field < number_field::Domain ||
                                                             node.kind != CacheTag::NumberOperation
                                                         ? node.field
                                                         : number_field::Domain);
        switch (node.kind) {
            case CacheTag::StringOperation: {
                const std::string_view value = m_image.Bytes({node.a, node.extra});
                switch (static_cast<OperationCode>(node.operation)) {
                    case OperationCode::Equal:
                        return {CheckKind::Equal, field, 0, Low32(image::TextKeyHash(value))};
                    case OperationCode::BeginsWith:
                        return {CheckKind::Prefix, field, node.extra,
                                Low32(image::HashBytes(value))};
                    case OperationCode::EndsWith:
                        return {CheckKind::Suffix, field, node.extra,
                                Low32(image::HashBytes(value))};
                    case OperationCode::Contains:
                        return {CheckKind::Piece, field, 0, GramAt(value.data())};
                    default:
                        return LikeCheck(node);
                }
            }
            case CacheTag::InList: {
                const std::uint32_t count = m_image.Lists()[node.a].memberCount;
                const std::uint64_t* hashes = MemberKeyHashes(node.a);
                std::uint32_t bits = 0;
                for (std::uint32_t m = 0; m < count; ++m)
                    bits |= MemberBits(hashes[m]);
                return {CheckKind::Members, field, 0, bits};
            }
            case CacheTag::NumberOperation:
                return {CheckKind::Number, field, static_cast<std::uint16_t>(node.operation),
                        node.a};
            case CacheTag::VersionOperation: {
                const image::VersionEntry& entry = m_image.Versions()[node.a];
                return {CheckKind::Version, field, static_cast<std::uint16_t>(node.operation),
                        (entry.components[0] << 16) | entry.components[1]};
            }
            default:
                return {CheckKind::FileFlag, 0, 0, 0};
        }
    }

    // A Like pattern's check: the whole text without wildcards, else the literal text
    // before the first wildcard, after the last one, or the first piece between them.
    RuleCheck LikeCheck(const Node& node) const noexcept {
        const std::string_view pattern = m_image.Bytes({node.a, node.extra});
        const auto field = static_cast<std::uint8_t>(node.field);
        const auto first = static_cast<std::size_t>(
            std::find_if(pattern.begin(), pattern.end(), IsWildcard) - pattern.begin());
        if (first == pattern.size())
            return {CheckKind::Equal, field, 0, Low32(image::TextKeyHash(pattern))};
        if (first > 0)
            return {CheckKind::Prefix, field, static_cast<std::uint16_t>(first),
                    Low32(image::HashBytes(pattern.substr(0, first)))};
        const auto last = static_cast<std::size_t>(
            std::find_if(pattern.rbegin(), pattern.rend(), IsWildcard).base() - pattern.begin());
        if (last < pattern.size())
            return {CheckKind::Suffix, field, static_cast<std::uint16_t>(pattern.size() - last),
                    Low32(image::HashBytes(pattern.substr(last)))};
        RuleCheck piece;
        ForEachGram(pattern, true, [&](std::uint32_t, std::uint32_t gram) {
            if (piece.kind == CheckKind::None)
                piece = {CheckKind::Piece, field, 0, gram};
        });
        return piece;
    }

    static std::uint32_t Low32(std::uint64_t hash) noexcept {
        return static_cast<std::uint32_t>(hash);
    }

    // The cheapest key of a text test: its value, its prefix or suffix, or the rarest piece
    // of a Contains value or of a Like pattern's literal text.
    TextKey TextKeyOf(const Node& node) const {
        if (node.flags & image::kValueHasLoneSurrogate)
            return {};
        const image::Run value{node.a, node.extra};
        const std::uint64_t cost = FieldCost(node.field);
        switch (static_cast<OperationCode>(node.operation)) {
            case OperationCode::Equal:
                return Weighed({value, node.field, cost});
            case OperationCode::BeginsWith:
                if (value.length == 0)
                    return {};
                return Weighed({value, kPrefixKeyBase + node.field, cost * kPrefixCostFactor});
            case OperationCode::EndsWith:
                if (value.length == 0)
                    return {};
                return Weighed({value, kSuffixKeyBase + node.field, cost * kSuffixCostFactor});
            case OperationCode::Contains:
                return RarestGram(node, false);
            case OperationCode::Like:
                return LikeKey(node);
            default:
                return {};
        }
    }

    TextKey LikeKey(const Node& node) const {
        const image::Run value{node.a, node.extra};
        const std::uint64_t cost = FieldCost(node.field);
        const std::string_view pattern = m_image.Bytes(value);
        const auto wildcard = std::find_if(pattern.begin(), pattern.end(), IsWildcard);
        if (wildcard == pattern.end())
            return Weighed({value, node.field, cost});
        const auto first = static_cast<std::size_t>(wildcard - pattern.begin());
        const auto last = static_cast<std::size_t>(
            std::find_if(pattern.rbegin(), pattern.rend(), IsWildcard).base() - pattern.begin() -
            1);
        const bool anchored = first > 0 || last + 1 < pattern.size();
        // Of the pieces, the prefix and the suffix the cheapest, ties in that order; a piece
        // never weighs less than a prefix or suffix until the keys are weighed by their
        // rules.
        TextKey best;
        if (first > 0)
            best = Weighed({{value.offset, static_cast<std::uint32_t>(first)},
                            kPrefixKeyBase + node.field,
                            cost * kPrefixCostFactor});
        if (last + 1 < pattern.size()) {
            const TextKey suffix = Weighed({{value.offset + static_cast<std::uint32_t>(last) + 1,
                                             static_cast<std::uint32_t>(pattern.size() - last - 1)},
                                            kSuffixKeyBase + node.field,
                                            cost * kSuffixCostFactor});
            if (suffix.cost < best.cost)
                best = suffix;
        }
        if (anchored && !m_weighByPostings)
            return best;
        const TextKey piece = RarestGram(node, true, best.cost);
        return piece.cost <= best.cost ? piece : best;
    }

    // The rarest piece of a Contains value or of a Like pattern's literal text, of those
    // that weigh at most `limit` (none when there is none). Weighing by the rules is left
    // out for a piece whose count alone makes it no cheaper than the cheapest so far.
    TextKey RarestGram(const Node& node, bool pattern, std::uint64_t limit = kNoKeys) const {
        TextKey best;
        const std::uint32_t keyField = kGramKeyBase + node.field;
        const std::uint64_t cost = FieldCost(node.field) * kGramCostFactor;
        ForEachGram(m_image.Bytes({node.a, node.extra}), pattern,
                    [&](std::uint32_t at, std::uint32_t gram) {
                        std::uint64_t weighed =
                            cost * (1 + std::uint64_t{m_gramCounts[GramSlot(node.field, gram)]});
                        if (weighed >= best.cost || weighed > limit)
                            return;
                        if (m_weighByPostings)
                            weighed = SaturatingMultiply(
                                weighed, Weight(ExactValueIndex::KeyHash(keyField, gram)));
                        if (weighed < best.cost && weighed <= limit)
                            best = {{node.a + at, kGramLength}, keyField, weighed};
                    });
        return best;
    }

    TextKey Weighed(TextKey key) const {
        if (m_weighByPostings)
            key.cost = SaturatingMultiply(key.cost, Weight(TextHash(key.keyField, key.bytes)));
        return key;
    }

    // In the first walk, before the node is chosen: whether it could fail to evaluate, and
    // its pieces counted when it is a Contains or a Like pattern that starts and ends with
    // a wildcard (by the low bits of their key hashes), so that of a text's pieces the one
    // fewest tests walked so far hold is chosen. Choosing again leaves both as they are.
    void Visit(std::uint32_t i) {
        if (m_weighByPostings)
            return;
        const Node& node = m_nodes[i];
        if (MayFail(node)) {
            m_mayFail = true;
            return;
        }
        if (node.kind != CacheTag::StringOperation)
            return;
        const bool pattern = node.operation == static_cast<std::uint32_t>(OperationCode::Like);
        if ((node.flags & image::kValueHasLoneSurrogate) ||
            (!pattern && node.operation != static_cast<std::uint32_t>(OperationCode::Contains)))
            return;
        const std::string_view value = m_image.Bytes({node.a, node.extra});
        if (pattern && (value.empty() || !IsWildcard(value.front()) || !IsWildcard(value.back())))
            return;
        ForEachGram(value, pattern, [&](std::uint32_t, std::uint32_t gram) {
            std::uint8_t& count = m_gramCounts[GramSlot(node.field, gram)];
            count += count != 0xFF;
        });
    }

    // The slot of a piece of a text field in m_gramCounts.
    std::size_t GramSlot(std::uint32_t field, std::uint32_t gram) const noexcept {
        return ((gram ^ (std::uint64_t{field} << 32)) * 0x9E3779B97F4A7C15ull) >> m_gramShift;
    }

    // The rules in the bucket of a key so far (with those of other keys in it), once the
    // walk has counted them.
    std::uint64_t Weight(std::uint64_t hash) const noexcept {
        return 1 + m_index.m_bucketStart[hash >> m_index.m_bucketShift];
    }

    Choice Choose(std::uint32_t i, std::uint32_t root) {
        const Node& node = m_nodes[i];
        const auto costOf = [&](std::uint32_t operand) { return m_choices[operand - root].cost; };
        switch (node.kind) {
            case CacheTag::StringOperation: {
                const TextKey key = TextKeyOf(node);
                return Choice{key};
            }
            case CacheTag::InList: {
                const image::ListEntry& list = m_image.Lists()[node.a];
                const std::uint64_t cost = FieldCost(node.field);
                if (!m_weighByPostings)
                    return {std::uint64_t{list.memberCount} * cost};
                std::uint64_t sum = 0;
                for (std::uint32_t m = 0; m < list.memberCount; ++m)
                    sum = SaturatingAdd(
                        sum, SaturatingMultiply(cost, Weight(MemberHash(node.field, node.a, m))));
                return {sum};
            }
            case CacheTag::VersionOperation: {
                if (!IsVersionBound(node))
                    return {};
                // A version the caller does not know is 0.0.0.0, which passes every upper
                // bound: lower bounds first.
                const bool upper =
                    node.operation >= static_cast<std::uint32_t>(OperationCode::Less);
                const std::uint64_t cost =
                    FieldCost(kVersionKeyBase + node.field) * (upper ? kUpperBoundFactor : 1);
                if (!m_weighByPostings)
                    return {cost};
                return {SaturatingMultiply(cost, Weight(VersionHash(node)))};
            }
            case CacheTag::NumberOperation: {
                std::uint64_t sum = 0;
                const bool found =
                    ForEachNumberKey(node, [&](std::uint32_t keyField, std::uint32_t value) {
                        const std::uint64_t cost = FieldCost(keyField);
                        sum = SaturatingAdd(
                            sum, m_weighByPostings
                                     ? SaturatingMultiply(
                                           cost, Weight(ExactValueIndex::KeyHash(keyField, value)))
                                     : cost);
                    });
                return found ? Choice{sum} : Choice{};
            }
            case CacheTag::And: {
                const std::uint32_t left = i + 1;
                const std::uint32_t pair[] = {left, node.a};
                return WithRange(costOf(node.a) < costOf(left) ? Choice{costOf(node.a), node.a}
                                                               : Choice{costOf(left), left},
                                 pair);
            }
            case CacheTag::AndN: {
                Choice best;
                for (const std::uint32_t operand : Operands(node)) {
                    if (costOf(operand) < best.cost)
                        best = {costOf(operand), operand};
                }
                return WithRange(best, Operands(node));
            }
            case CacheTag::Or:
                if (costOf(i + 1) == kNoKeys || costOf(node.a) == kNoKeys)
                    return {};
                return {SaturatingAdd(costOf(i + 1), costOf(node.a))};
            case CacheTag::OrN: {
                std::uint64_t sum = 0;
                for (const std::uint32_t operand : Operands(node)) {
                    if (costOf(operand) == kNoKeys)
                        return {};
                    sum = SaturatingAdd(sum, costOf(operand));
                }
                return {sum};
            }
            default:
                return {};
        }
    }

    // The first lower and upper bound of one version field among the operands.
    bool FindRange(std::span<const std::uint32_t> operands, std::uint32_t& lower,
                   std::uint32_t& upper) const noexcept {
        lower = kNoNode;
        upper = kNoNode;
        for (const std::uint32_t operand : operands) {
            const Node& node = m_nodes[operand];
            if (node.kind != CacheTag::VersionOperation || !IsVersionBound(node))
                continue;
            const bool isUpper = node.operation >= static_cast<std::uint32_t>(OperationCode::Less);
            std::uint32_t& slot = isUpper ? upper : lower;
            const std::uint32_t other = isUpper ? lower : upper;
            if (slot == kNoNode && (other == kNoNode || m_nodes[other].field == node.field))
                slot = operand;
        }
        return lower != kNoNode && upper != kNoNode;
    }

    // The choice, or the range of the first lower and upper bound of one version field
    // among the operands when that is cheaper.
    Choice WithRange(Choice best, std::span<const std::uint32_t> operands) const {
        std::uint32_t lower;
        std::uint32_t upper;
        if (!FindRange(operands, lower, upper))
            return best;
        std::uint64_t cost = FieldCost(kVersionKeyBase + m_nodes[lower].field) / kRangeDivisor;
        if (m_weighByPostings)
            cost = SaturatingMultiply(cost, Weight(RangeHash(lower, upper)));
        if (cost >= best.cost)
            return best;
        Choice range{cost, lower};
        range.upper = upper;
        return range;
    }

    std::uint64_t RangeHash(std::uint32_t lower, std::uint32_t upper) const noexcept {
        return MixBits(VersionHash(m_nodes[lower]) ^ MixBits(VersionHash(m_nodes[upper]) + 1));
    }

    std::span<const std::uint32_t> Operands(const Node& node) const noexcept {
        return m_image.Operands().subspan(node.a, node.extra);
    }

    void Emit(std::uint32_t at, std::uint32_t root, std::uint32_t rule) {
        const Node& node = m_nodes[at];
        switch (node.kind) {
            case CacheTag::And:
            case CacheTag::AndN: {
                const Choice& choice = m_choices[at - root];
                if (choice.upper == kNoNode)
                    m_stack.push_back(choice.operand);
                else
                    EmitRange(choice.operand, choice.upper, rule);
                return;
            }
            case CacheTag::Or:
                m_stack.push_back(at + 1);
                m_stack.push_back(node.a);
                return;
            case CacheTag::OrN:
                for (const std::uint32_t operand : Operands(node))
                    m_stack.push_back(operand);
                return;
            default:
                EmitTest(at, m_choices[at - root], rule);
                return;
        }
    }

    void EmitRange(std::uint32_t lower, std::uint32_t upper, std::uint32_t rule) {
        const std::uint32_t keyField = kVersionKeyBase + m_nodes[lower].field;
        AddProbe(keyField, lower, upper);
        Add(RangeHash(lower, upper), keyField, rule);
    }

    // Files the rule under the keys of the test at `at` (its key, for a text test, as
    // `choice` holds it).
    void EmitTest(std::uint32_t at, const Choice& choice, std::uint32_t rule) {
        const Node& node = m_nodes[at];
        switch (node.kind) {
            case CacheTag::StringOperation: {
                const std::uint32_t keyField = choice.textKeyField;
                if (keyField >= kPrefixKeyBase)
                    AddProbe(keyField, choice.textBytes.length);  // pieces: for the filter
                Add(TextHash(keyField, choice.textBytes), keyField, rule);
                return;
            }
            case CacheTag::InList: {
                // Hashed as they are filed; kept only once a rule chooses again or a check
                // needs them.
                const image::ListEntry& list = m_image.Lists()[node.a];
                const std::uint64_t* cached =
                    m_listHashes[node.a] == kNoNode ? nullptr : MemberKeyHashes(node.a);
                for (std::uint32_t m = 0; m < list.memberCount; ++m) {
                    const std::uint64_t hash = cached ? cached[m] : m_image.MemberKeyHash(list, m);
                    Add(ExactValueIndex::KeyHash(node.field, hash), node.field, rule);
                }
                return;
            }
            case CacheTag::VersionOperation: {
                const std::uint32_t keyField = kVersionKeyBase + node.field;
                AddProbe(keyField, at);
                Add(VersionHash(node), keyField, rule);
                return;
            }
            case CacheTag::NumberOperation:
                ForEachNumberKey(node, [&](std::uint32_t keyField, std::uint32_t value) {
                    if (keyField >= kFlagKeyBase)
                        AddProbe(keyField, value);
                    Add(ExactValueIndex::KeyHash(keyField, value), keyField, rule);
                });
                return;
            default:
                return;
        }
    }

    // The keys of a number test: its value for Equal, its mask for FlagSetAll, each bit of
    // its mask for FlagSetAny (none for a mask of 0, which never holds); false for a test
    // without keys.
    template <class Visit>
    static bool ForEachNumberKey(const Node& node, Visit&& visit) {
        switch (static_cast<NumberOperation>(node.operation)) {
            case NumberOperation::Equal:
                visit(NumberKeyField(node.field), node.a);
                return true;
            case NumberOperation::FlagSetAll:
                visit(FlagKeyField(node.field), node.a);
                return true;
            case NumberOperation::FlagSetAny:
                for (std::uint32_t bits = node.a; bits != 0; bits &= bits - 1)
                    visit(FlagKeyField(node.field), bits & (~bits + 1));
                return true;
            default:
                return false;
        }
    }

    std::uint64_t TextHash(std::uint32_t keyField, image::Run value) const noexcept {
        if (keyField >= kGramKeyBase)
            return ExactValueIndex::KeyHash(keyField, GramAt(m_image.Bytes(value).data()));
        const std::string_view bytes = m_image.Bytes(value);
        return ExactValueIndex::KeyHash(keyField, keyField < kNumberKeyBase
                                                      ? image::TextKeyHash(bytes)
                                                      : image::HashBytes(bytes));
    }
    std::uint64_t MemberHash(std::uint32_t field, std::uint32_t list, std::uint32_t m) {
        return ExactValueIndex::KeyHash(field, MemberKeyHashes(list)[m]);
    }

    // The key hashes of a list's members, found on the list's first use and kept for a
    // rule that chooses again and for its checks.
    const std::uint64_t* MemberKeyHashes(std::uint32_t list) {
        std::uint32_t& first = m_listHashes[list];
        if (first == kNoNode) {
            const image::ListEntry& entry = m_image.Lists()[list];
            first = static_cast<std::uint32_t>(m_memberHashes.Size());
            for (std::uint32_t m = 0; m < entry.memberCount; ++m)
                m_memberHashes.PushBack(m_image.MemberKeyHash(entry, m));
        }
        return m_memberHashes.begin() + first;
    }

    static bool IsVersionBound(const Node& node) noexcept {
        return node.operation >= static_cast<std::uint32_t>(OperationCode::Greater) &&
               node.operation <= static_cast<std::uint32_t>(OperationCode::LessOrEqual) &&
               node.field < version_field::Count;
    }

    // A version bound: the operation and the value's components and tail, which are all
    // the ordering compares.
    std::uint64_t VersionHash(const Node& node) const noexcept {
        const image::VersionEntry& entry = m_image.Versions()[node.a];
        const std::u16string_view tail = m_image.Wide(entry.tail);
        std::uint64_t hash = image::HashBytes(
            {reinterpret_cast<const char*>(tail.data()), tail.size() * sizeof(char16_t)});
        for (const std::uint32_t component : entry.components)
            hash = MixBits(hash ^ component);
        return ExactValueIndex::KeyHash(kVersionKeyBase + node.field, hash ^ node.operation);
    }

    bool SameVersionBound(std::uint32_t a, std::uint32_t b) const noexcept {
        const Node& x = m_nodes[a];
        const Node& y = m_nodes[b];
        const image::VersionEntry& ex = m_image.Versions()[x.a];
        const image::VersionEntry& ey = m_image.Versions()[y.a];
        return x.field == y.field && x.operation == y.operation && ex.components == ey.components &&
               m_image.Wide(ex.tail) == m_image.Wide(ey.tail);
    }

    void Add(std::uint64_t hash, std::uint32_t keyField, std::uint32_t rule) {
        m_pairs.PushBack({hash, rule});
        if (keyField >= kGramKeyBase)
            m_index.m_gramFields |= 1u << (keyField - kGramKeyBase);
        else
            m_index.m_keyFields |= std::uint64_t{1} << keyField;
        if (m_counted)
            ++m_index.m_bucketStart[hash >> m_index.m_bucketShift];
    }
    // For the pair about to be added.
    void AddProbe(std::uint32_t keyField, std::uint32_t value, std::uint32_t upper = kNoNode) {
        m_probeScratch.PushBack(
            {static_cast<std::uint32_t>(m_pairs.Size()), keyField, value, upper});
    }

    // About two pairs a bucket; the count of each bucket in m_bucketStart until
    // FillBuckets.
    void CountBuckets() {
        const std::uint32_t bits = std::max<std::uint32_t>(
            kMinimumBucketBits, static_cast<std::uint32_t>(std::bit_width(m_pairs.Size() / 2)));
        m_index.m_bucketShift = 64 - bits;
        m_index.m_bucketStart.assign((std::size_t{1} << bits) + 1, 0);
        for (const Pair& pair : m_pairs)
            ++m_index.m_bucketStart[pair.hash >> m_index.m_bucketShift];
        m_counted = true;
    }

    // A value that many rules share (a common file name, "/opt/") makes all of them
    // candidates for every file that has it. The rules filed in such a bucket choose
    // again, each value now weighed by the rules in its bucket; a rule that moves is filed
    // under its new keys after the others, one that stays keeps its place.
    void Rebalance() {
        const std::size_t popular =
            std::max<std::size_t>(kPopularPostings, m_rules.size() / kPopularShare);
        // The popular buckets as bits, which stay in the caches as the pairs are read.
        const std::vector<std::uint32_t>& counts = m_index.m_bucketStart;
        std::vector<std::uint64_t> crowded((counts.size() + 63) / 64, 0);
        for (std::size_t b = 0; b < counts.size(); ++b) {
            if (counts[b] > popular)
                crowded[b / 64] |= std::uint64_t{1} << (b % 64);
        }
        const std::uint32_t shift = m_index.m_bucketShift;
        const auto isCrowded = [&](std::uint64_t hash) {
            const std::uint64_t b = hash >> shift;
            return (crowded[b / 64] >> (b % 64)) & 1;
        };
        std::vector<std::uint32_t> moved;
        const std::size_t walked = m_pairs.Size();
        for (std::size_t p = 0; p < walked; ++p) {
            const Pair pair = m_pairs[p];
            if (!isCrowded(pair.hash) || (!moved.empty() && moved.back() == pair.rule))
                continue;
            if (ChoosesAgainAlike(pair.rule))
                continue;
            moved.push_back(pair.rule);
        }
        if (moved.empty())
            return;
        m_weighByPostings = true;
        std::size_t p = 0;
        for (const std::uint32_t rule : moved) {
            // This rule's pairs: the walk filed them in rule order.
            while (m_pairs[p].rule < rule)
                ++p;
            const std::size_t first = p;
            for (; p < walked && m_pairs[p].rule == rule; ++p) {
                --m_index.m_bucketStart[m_pairs[p].hash >> shift];
                m_pairs[p].rule = kDropped;
            }
            const std::size_t added = m_pairs.Size();
            const std::size_t probes = m_probeScratch.Size();
            m_filed = {m_pairs.begin() + first, m_pairs.begin() + p};
            m_keptKeys = false;
            AddRule(rule);
            // The same keys again: the rule keeps its pairs (and their probes) where they
            // were, so that its buckets stay in rule order.
            if (m_keptKeys) {
                for (std::size_t q = first; q < p; ++q) {
                    ++m_index.m_bucketStart[m_pairs[q].hash >> shift];
                    m_pairs[q].rule = rule;
                }
            } else if (m_pairs.Size() - added == p - first &&
                       std::equal(m_pairs.begin() + first, m_pairs.begin() + p,
                                  m_pairs.begin() + added,
                                  [](const Pair& x, const Pair& y) { return x.hash == y.hash; })) {
                m_pairs.Truncate(added);
                m_probeScratch.Truncate(probes);
                for (std::size_t q = first; q < p; ++q)
                    m_pairs[q].rule = rule;
            }
        }
        m_weighByPostings = false;
    }

    // Whether choosing again could only give the rule the key set it has: a rule of one
    // test, other than a Contains or Like (whose pieces and ends are weighed), has no
    // other, and gets no checks.
    bool ChoosesAgainAlike(std::uint32_t rule) const noexcept {
        if (NodeEnd(rule) - m_rules[rule].root != 1)
            return false;
        const Node& node = m_nodes[m_rules[rule].root];
        return node.kind != CacheTag::StringOperation ||
               (node.operation != static_cast<std::uint32_t>(OperationCode::Like) &&
                node.operation != static_cast<std::uint32_t>(OperationCode::Contains));
    }

    // Count, then fill: the pairs scattered by bucket (in filing order, so that a bucket's
    // rules are ascending unless a rule moved), then each bucket sorted by (key, rule) into
    // its keys and their runs, repeats dropped.
    void FillBuckets() {
        std::vector<std::uint32_t>& start = m_index.m_bucketStart;
        const std::uint32_t shift = m_index.m_bucketShift;
        const std::size_t buckets = start.size() - 1;
        std::uint32_t total = 0;
        for (std::size_t b = 0; b < buckets; ++b) {
            total += start[b];
            start[b] = total;  // the end of bucket b, filled backwards
        }
        start[buckets] = total;
        ScratchArray<std::uint64_t> sorted;
        sorted.AssignZeros(total);  // every slot is written below
        for (std::size_t p = m_pairs.Size(); p-- > 0;) {
            const Pair& pair = m_pairs[p];
            if (pair.rule != kDropped)
                sorted[--start[pair.hash >> shift]] = (pair.hash << 32) | pair.rule;
        }
        std::vector<ExactValueIndex::Key>& keys = m_index.m_keys;
        std::vector<std::uint32_t>& postings = m_index.m_postings;
        keys.reserve(total + 1);
        postings.reserve(total);
        for (std::size_t b = 0; b < buckets; ++b) {
            const auto first = sorted.begin() + start[b];
            const auto last = sorted.begin() + start[b + 1];
            start[b] = static_cast<std::uint32_t>(keys.size());
            SortBucket(first, last);
            for (auto it = first; it != last; ++it) {
                const auto tag = static_cast<std::uint32_t>(*it >> 32);
                const auto rule = static_cast<std::uint32_t>(*it);
                if (it == first || tag != static_cast<std::uint32_t>(*(it - 1) >> 32)) {
                    keys.push_back({tag, static_cast<std::uint32_t>(postings.size())});
                } else if (rule == static_cast<std::uint32_t>(*(it - 1))) {
                    continue;
                }
                postings.push_back(rule);
            }
        }
        start[buckets] = static_cast<std::uint32_t>(keys.size());
        keys.push_back({0, static_cast<std::uint32_t>(postings.size())});
    }

    static void SortBucket(std::uint64_t* first, std::uint64_t* last) {
        if (last - first <= static_cast<std::ptrdiff_t>(kInsertionSortLimit)) {
            for (auto it = first + (first != last); it < last; ++it) {
                const std::uint64_t value = *it;
                auto at = it;
                for (; at != first && *(at - 1) > value; --at)
                    *at = *(at - 1);
                *at = value;
            }
        } else if (!std::is_sorted(first, last)) {
            std::sort(first, last);
        }
    }

    // Per prefix, suffix and flag field its distinct lengths or masks, per version field
    // its distinct bounds; of pairs still filed.
    void CollectProbes() {
        std::array<std::vector<std::uint32_t>, kKeyFieldCount - kPrefixKeyBase> probes;
        std::vector<ExactValueIndex::Bound> bounds;
        std::vector<std::uint64_t> grams;
        for (const Probe& probe : m_probeScratch) {
            const Pair& pair = m_pairs[probe.pair];
            if (pair.rule == kDropped)
                continue;
            if (probe.keyField >= kGramKeyBase)
                grams.push_back(pair.hash);
            else if (probe.keyField >= kVersionKeyBase)
                bounds.push_back({pair.hash, probe.value, probe.upper});
            else
                probes[probe.keyField - kPrefixKeyBase].push_back(probe.value);
        }
        // One bound per distinct content: bounds that only share a hash are kept apart, so
        // that each is tested.
        std::sort(bounds.begin(), bounds.end(), [](const auto& x, const auto& y) {
            return x.hash != y.hash ? x.hash < y.hash : x.node < y.node;
        });
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            bool repeated = false;
            for (std::size_t j = i; j-- > 0 && bounds[j].hash == bounds[i].hash;) {
                if (SameVersionBound(bounds[j].node, bounds[i].node) &&
                    (bounds[j].upper == kNoNode) == (bounds[i].upper == kNoNode) &&
                    (bounds[i].upper == kNoNode ||
                     SameVersionBound(bounds[j].upper, bounds[i].upper))) {
                    repeated = true;
                    break;
                }
            }
            if (!repeated) {
                const std::uint32_t field = m_nodes[bounds[i].node].field;
                probes[kVersionKeyBase + field - kPrefixKeyBase].push_back(
                    static_cast<std::uint32_t>(m_index.m_bounds.size()));
                m_index.m_bounds.push_back(bounds[i]);
            }
        }
        // A filter over the pieces filed, so that most pieces of a record's text are
        // refused without a lookup.
        const std::size_t bits = std::bit_ceil(std::max<std::size_t>(64, grams.size() * 16));
        m_index.m_gramFilter.assign(bits / 64, 0);
        m_index.m_gramFilterMask = bits - 1;
        for (const std::uint64_t hash : grams) {
            const std::uint64_t bit = hash & m_index.m_gramFilterMask;
            m_index.m_gramFilter[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
        for (std::size_t f = 0; f < probes.size(); ++f) {
            std::vector<std::uint32_t>& list = probes[f];
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
            m_index.m_probeRuns[f] = {static_cast<std::uint32_t>(m_index.m_probes.size()),
                                      static_cast<std::uint32_t>(list.size())};
            m_index.m_probes.insert(m_index.m_probes.end(), list.begin(), list.end());
        }
    }

    const CategoryImage& m_image;
    std::span<const Node> m_nodes;
    std::span<const image::Rule> m_rules;
    ExactValueIndex& m_index;
    std::vector<Choice> m_choices;
    // Per rule of tests, the test its first choice took (kRangeChoice for a range).
    ScratchArray<std::uint32_t> m_firstChoice;
    // The pairs of the rule choosing again, as the first walk filed them.
    std::span<const Pair> m_filed;
    bool m_keptKeys = false;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> m_terms;  // ChooseWeighed's
    std::vector<std::uint32_t> m_stack;
    ScratchArray<Pair> m_pairs;
    ScratchArray<Probe> m_probeScratch;
    // Per slot the pieces counted in it, up to 255.
    ScratchArray<std::uint8_t> m_gramCounts;
    // Per list the place of its members' text hashes in m_memberHashes, kNoNode until the
    // list is first used.
    ScratchArray<std::uint32_t> m_listHashes;
    ScratchArray<std::uint64_t> m_memberHashes;
    std::uint32_t m_gramShift = 63;
    bool m_counted = false;  // whether m_bucketStart counts the pairs
    bool m_weighByPostings = false;
    bool m_mayFail = false;
    std::uint32_t m_lastRuleWithChecks =
        0;  // a node of the category being walked could fail to evaluate
};

ExactValueIndex ExactValueIndex::Build(const image::CategoryImage& image) {
    ExactValueIndex index;
    IndexBuilder(image, index).Build();
    return index;
}

std::span<const std::uint32_t> ExactValueIndex::Probes(std::uint32_t keyField) const noexcept {
    const image::Run run = m_probeRuns[keyField - kPrefixKeyBase];
    return {m_probes.data() + run.offset, run.length};
}

std::size_t ExactValueIndex::UsedBytes() const noexcept {
    return m_keys.size() * sizeof(Key) + m_bounds.size() * sizeof(Bound) +
           m_gramFilter.size() * sizeof(std::uint64_t) + m_checks.size() * sizeof(RuleCheck) +
           m_checkWords.size() * sizeof(CheckWord) +
           (m_bucketStart.size() + m_postings.size() + m_always.size() + m_categoryAt.size() +
            m_probes.size()) *
               sizeof(std::uint32_t);
}

}  // namespace fc::index

#include "engine/index/exact_value_index.h"

#include <algorithm>
#include <bit>
#include <limits>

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

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) noexcept {
    return a > kNoKeys - 1 - b ? kNoKeys - 1 : a + b;
}

std::uint64_t Mix(std::uint64_t h) noexcept {
    h ^= h >> 31;
    h *= 0x7FB5D329728EA185ull;
    h ^= h >> 27;
    h *= 0x81DADEF4BC2DD44Dull;
    h ^= h >> 33;
    return h;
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
constexpr std::uint32_t kUpperBoundFactor = 4;

// The keys a text test gives, as a run of its value's bytes and a key field.
struct TextKey {
    image::Run bytes;
    std::uint32_t keyField = 0;
    std::uint64_t cost = kNoKeys;
};

struct Choice {
    Choice() = default;
    explicit(false) Choice(std::uint64_t c, std::uint32_t o = 0, TextKey t = {}) noexcept
        : cost(c), operand(o), text(t) {}

    std::uint64_t cost = kNoKeys;
    std::uint32_t operand = 0;  // And, AndN: the operand whose key set is taken
    TextKey text;               // string operation: its key
};

TextKey TextKeyOf(const CategoryImage& image, const Node& node) {
    if (node.flags & image::kValueHasLoneSurrogate)
        return {};
    const image::Run value{node.a, node.extra};
    const std::uint64_t cost = FieldCost(node.field);
    switch (static_cast<OperationCode>(node.operation)) {
        case OperationCode::Equal:
            return {value, node.field, cost};
        case OperationCode::BeginsWith:
            if (value.length == 0)
                return {};
            return {value, kPrefixKeyBase + node.field, cost * kPrefixCostFactor};
        case OperationCode::EndsWith:
            if (value.length == 0)
                return {};
            return {value, kSuffixKeyBase + node.field, cost * kSuffixCostFactor};
        case OperationCode::Like: {
            const std::string_view pattern = image.Bytes(value);
            const std::size_t first = pattern.find_first_of("*?");
            if (first == std::string_view::npos)
                return {value, node.field, cost};
            if (first > 0)
                return {{value.offset, static_cast<std::uint32_t>(first)},
                        kPrefixKeyBase + node.field,
                        cost * kPrefixCostFactor};
            const std::size_t last = pattern.find_last_of("*?");
            if (last + 1 < pattern.size())
                return {{value.offset + static_cast<std::uint32_t>(last) + 1,
                         static_cast<std::uint32_t>(pattern.size() - last - 1)},
                        kSuffixKeyBase + node.field,
                        cost * kSuffixCostFactor};
            return {};
        }
        default:
            return {};
    }
}

std::uint32_t KeyHash(std::uint32_t keyField, std::uint64_t valueHash) noexcept {
    return static_cast<std::uint32_t>(
        Mix(valueHash ^ (std::uint64_t{keyField + 1} * 0x9E3779B97F4A7C15ull)));
}

constexpr std::uint32_t kMinimumSlots = 64;
constexpr std::uint32_t kDropped = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kNoRule = std::numeric_limits<std::uint32_t>::max();
// A key is popular when more rules than this are filed under it (at least kPopularPostings,
// at least one rule in kPopularShare).
constexpr std::size_t kPopularPostings = 32;
constexpr std::size_t kPopularShare = 1024;

}  // namespace

class IndexBuilder {
public:
    IndexBuilder(const CategoryImage& image, ExactValueIndex& index) noexcept
        : m_image(image), m_nodes(image.Nodes()), m_rules(image.Rules()), m_index(index) {}

    void Build() {
        m_index.m_image = &m_image;
        m_index.m_ruleCategory.resize(m_rules.size());
        // Keys come from In-list members and test nodes, about one each: room for that many
        // up front, so that little grows while the rules are walked; the table is sized
        // again for the distinct keys at the end.
        const std::size_t most = m_image.MemberEnds().size() + m_nodes.size() / 2;
        m_index.m_slots.assign(std::bit_ceil(std::max<std::size_t>(kMinimumSlots, most * 2)), 0);
        m_pairs.reserve(most);
        m_index.m_keys.reserve(most + 1);
        m_lastRule.reserve(most);
        m_counts.reserve(most);
        const auto categories = m_image.Categories();
        for (std::uint32_t c = 0; c < categories.size(); ++c)
            AddCategory(c, m_image.RuleSpans()[c]);
        Rebalance();
        FillPostings();
        Rehash();
        CollectProbes();
    }

private:
    using Key = ExactValueIndex::Key;

    // A rule filed under a key.
    struct Pair {
        std::uint32_t key;
        std::uint32_t rule;
    };

    void AddCategory(std::uint32_t c, const image::RuleSpan& category) {
        const std::uint32_t first = category.firstRule;
        const std::uint32_t end = first + category.ruleCount + category.exclusionCount;
        std::fill(m_index.m_ruleCategory.begin() + first, m_index.m_ruleCategory.begin() + end, c);
        if (first == end)
            return;
        if (AnyMayFail(m_rules[first].root, NodeEnd(end - 1))) {
            for (std::uint32_t r = first; r < end; ++r)
                m_index.m_always.push_back(r);
            return;
        }
        for (std::uint32_t r = first; r < end; ++r) {
            if (!AddRule(r))
                m_index.m_always.push_back(r);
        }
    }

    // The nodes of rule r are [root, NodeEnd(r)): the decoder stores each rule's tree in
    // pre-order, rule after rule.
    std::uint32_t NodeEnd(std::uint32_t rule) const noexcept {
        return rule + 1 < m_rules.size() ? m_rules[rule + 1].root
                                         : static_cast<std::uint32_t>(m_nodes.size());
    }

    bool AnyMayFail(std::uint32_t begin, std::uint32_t end) const noexcept {
        for (std::uint32_t i = begin; i < end; ++i) {
            if (MayFail(m_nodes[i]))
                return true;
        }
        return false;
    }

    // Chooses the rule's key set and files the rule under its keys; false when it has none.
    bool AddRule(std::uint32_t rule) {
        const std::uint32_t root = m_rules[rule].root;
        const std::uint32_t end = NodeEnd(rule);
        m_choices.resize(end - root);
        // Back to front: every operand comes after its node.
        for (std::uint32_t i = end; i-- > root;)
            m_choices[i - root] = Choose(i, root);
        if (m_choices[0].cost == kNoKeys)
            return false;
        m_stack.assign(1, root);
        while (!m_stack.empty()) {
            const std::uint32_t at = m_stack.back();
            m_stack.pop_back();
            Emit(at, root, rule);
        }
        return true;
    }

    Choice Choose(std::uint32_t i, std::uint32_t root) const {
        const Node& node = m_nodes[i];
        const auto costOf = [&](std::uint32_t operand) { return m_choices[operand - root].cost; };
        switch (node.kind) {
            case CacheTag::StringOperation: {
                const TextKey key = TextKeyOf(m_image, node);
                if (!m_weighByPostings || key.cost == kNoKeys)
                    return {key.cost, 0, key};
                return {key.cost * (1 + PostingsOf(TextKeyAt(key.keyField, key.bytes))), 0, key};
            }
            case CacheTag::InList: {
                const image::ListEntry& list = m_image.Lists()[node.a];
                const std::uint64_t cost = FieldCost(node.field);
                if (!m_weighByPostings)
                    return {std::uint64_t{list.memberCount} * cost};
                std::uint64_t sum = 0;
                for (std::uint32_t m = 0; m < list.memberCount; ++m) {
                    const image::Run member = MemberRun(list, m);
                    sum =
                        SaturatingAdd(sum, cost * (1 + PostingsOf(TextKeyAt(node.field, member))));
                }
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
                return {cost * (1 + PostingsOf(VersionKeyAt(i)))};
            }
            case CacheTag::NumberOperation: {
                std::uint64_t sum = 0;
                const bool found =
                    ForEachNumberKey(node, [&](std::uint32_t keyField, std::uint32_t value) {
                        const std::uint64_t cost = FieldCost(keyField);
                        sum = SaturatingAdd(
                            sum, m_weighByPostings
                                     ? cost * (1 + PostingsOf(NumberKeyAt(keyField, value)))
                                     : cost);
                    });
                return found ? Choice{sum} : Choice{};
            }
            case CacheTag::And: {
                const std::uint32_t left = i + 1;
                return costOf(node.a) < costOf(left) ? Choice{costOf(node.a), node.a}
                                                     : Choice{costOf(left), left};
            }
            case CacheTag::AndN: {
                Choice best;
                for (const std::uint32_t operand : Operands(node)) {
                    if (costOf(operand) < best.cost)
                        best = {costOf(operand), operand};
                }
                return best;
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

    std::span<const std::uint32_t> Operands(const Node& node) const noexcept {
        return m_image.Operands().subspan(node.a, node.extra);
    }

    void Emit(std::uint32_t at, std::uint32_t root, std::uint32_t rule) {
        const Node& node = m_nodes[at];
        switch (node.kind) {
            case CacheTag::And:
            case CacheTag::AndN:
                m_stack.push_back(m_choices[at - root].operand);
                return;
            case CacheTag::Or:
                m_stack.push_back(at + 1);
                m_stack.push_back(node.a);
                return;
            case CacheTag::OrN:
                for (const std::uint32_t operand : Operands(node))
                    m_stack.push_back(operand);
                return;
            case CacheTag::StringOperation: {
                const TextKey& key = m_choices[at - root].text;
                Add(TextKeyAt(key.keyField, key.bytes), rule);
                return;
            }
            case CacheTag::InList: {
                const image::ListEntry& list = m_image.Lists()[node.a];
                for (std::uint32_t m = 0; m < list.memberCount; ++m)
                    Add(TextKeyAt(node.field, MemberRun(list, m)), rule);
                return;
            }
            case CacheTag::VersionOperation:
                Add(VersionKeyAt(at), rule);
                return;
            case CacheTag::NumberOperation:
                ForEachNumberKey(node, [&](std::uint32_t keyField, std::uint32_t value) {
                    Add(NumberKeyAt(keyField, value), rule);
                });
                return;
            default:
                return;
        }
    }

    // Member m of the list as a run of the image's bytes.
    image::Run MemberRun(const image::ListEntry& list, std::uint32_t m) const noexcept {
        const std::string_view member = m_image.Member(list, m);
        return {static_cast<std::uint32_t>(member.data() - m_image.Bytes({}).data()),
                static_cast<std::uint32_t>(member.size())};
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

    Key TextKeyAt(std::uint32_t keyField, image::Run value) const {
        const std::uint32_t hash = KeyHash(keyField, image::HashBytes(m_image.Bytes(value)));
        return Key{hash, value.offset, static_cast<std::uint16_t>(value.length),
                   static_cast<std::uint16_t>(keyField), 0};
    }
    static Key NumberKeyAt(std::uint32_t keyField, std::uint32_t value) noexcept {
        return Key{KeyHash(keyField, value), value, 0, static_cast<std::uint16_t>(keyField), 0};
    }

    // The rules filed under the key so far.
    std::uint64_t PostingsOf(const Key& wanted) const {
        const std::vector<std::uint32_t>& slots = m_index.m_slots;
        const std::size_t mask = slots.size() - 1;
        for (std::size_t at = wanted.hash;; ++at) {
            const std::uint32_t slot = slots[at & mask];
            if (slot == 0)
                return 0;
            if (SameKey(m_index.m_keys[slot - 1], wanted))
                return m_counts[slot - 1];
        }
    }

    // A value that many rules share (a common file name, "/opt/") makes all of them
    // candidates for every file that has it. The rules filed under such a key choose again,
    // each value now weighed by the rules filed under it; a rule that moves is filed under
    // its new keys after the others, and those keys' runs are merged.
    void Rebalance() {
        const std::size_t popular =
            std::max<std::size_t>(kPopularPostings, m_rules.size() / kPopularShare);
        std::vector<std::uint32_t> moved;
        const std::size_t walked = m_pairs.size();
        for (std::size_t p = 0; p < walked; ++p) {
            const Pair pair = m_pairs[p];
            if (pair.key == kDropped || m_counts[pair.key] <= popular)
                continue;
            if (!moved.empty() && moved.back() == pair.rule)
                continue;
            moved.push_back(pair.rule);
        }
        if (moved.empty())
            return;
        m_weighByPostings = true;
        m_walked = walked;
        std::size_t p = 0;
        for (const std::uint32_t rule : moved) {
            // This rule's pairs: the walk filed them in rule order.
            while (m_pairs[p].rule < rule)
                ++p;
            for (std::size_t q = p; q < walked && m_pairs[q].rule == rule; ++q) {
                --m_counts[m_pairs[q].key];
                m_lastRule[m_pairs[q].key] = kNoRule;
                m_pairs[q].key = kDropped;
            }
            const std::size_t before = m_pairs.size();
            AddRule(rule);
            for (std::size_t q = before; q < m_pairs.size(); ++q)
                m_resorted.push_back(m_pairs[q].key);
        }
        m_weighByPostings = false;
        std::sort(m_resorted.begin(), m_resorted.end());
        m_resorted.erase(std::unique(m_resorted.begin(), m_resorted.end()), m_resorted.end());
    }

    static bool IsVersionBound(const Node& node) noexcept {
        return node.operation >= static_cast<std::uint32_t>(OperationCode::Greater) &&
               node.operation <= static_cast<std::uint32_t>(OperationCode::LessOrEqual) &&
               node.field < version_field::Count;
    }

    // A version bound: the operation and the value's components and tail, which are all
    // the ordering compares; filed under the first node with that bound.
    Key VersionKeyAt(std::uint32_t at) const {
        const Node& node = m_nodes[at];
        const image::VersionEntry& entry = m_image.Versions()[node.a];
        std::uint64_t hash =
            image::HashBytes({reinterpret_cast<const char*>(m_image.Wide(entry.tail).data()),
                              m_image.Wide(entry.tail).size() * sizeof(char16_t)});
        for (const std::uint32_t component : entry.components)
            hash = Mix(hash ^ component);
        const std::uint32_t field = kVersionKeyBase + node.field;
        return Key{KeyHash(field, hash ^ node.operation), at, 0, static_cast<std::uint16_t>(field),
                   0};
    }

    bool SameVersionBound(std::uint32_t a, std::uint32_t b) const noexcept {
        const Node& x = m_nodes[a];
        const Node& y = m_nodes[b];
        const image::VersionEntry& ex = m_image.Versions()[x.a];
        const image::VersionEntry& ey = m_image.Versions()[y.a];
        return x.operation == y.operation && ex.components == ey.components &&
               m_image.Wide(ex.tail) == m_image.Wide(ey.tail);
    }

    bool SameKey(const Key& a, const Key& b) const noexcept {
        if (a.hash != b.hash || a.field != b.field)
            return false;
        if (a.field >= kVersionKeyBase)
            return a.value == b.value || SameVersionBound(a.value, b.value);
        if (IsNumberKeyField(a.field))
            return a.value == b.value;
        return m_image.Bytes({a.value, a.length}) == m_image.Bytes({b.value, b.length});
    }

    // Files the rule under the key, once (an In-list may repeat a value, or two tests of
    // a key set share one).
    void Add(const Key& wanted, std::uint32_t rule) {
        std::vector<Key>& keys = m_index.m_keys;
        std::vector<std::uint32_t>& slots = m_index.m_slots;
        const std::size_t mask = slots.size() - 1;
        for (std::size_t at = wanted.hash;; ++at) {
            std::uint32_t& slot = slots[at & mask];
            if (slot == 0) {
                slot = static_cast<std::uint32_t>(keys.size()) + 1;
                keys.push_back(wanted);
                m_lastRule.push_back(rule);
                m_counts.push_back(1);
                m_pairs.push_back({slot - 1, rule});
                if (keys.size() * 2 > slots.size())
                    Grow();
                return;
            }
            const std::uint32_t key = slot - 1;
            if (!SameKey(keys[key], wanted))
                continue;
            if (m_lastRule[key] != rule) {
                m_lastRule[key] = rule;
                ++m_counts[key];
                m_pairs.push_back({key, rule});
            }
            return;
        }
    }

    void Grow() {
        m_index.m_slots.assign(m_index.m_slots.size() * 2, 0);
        Refile(m_index.m_keys.size());
    }

    // The table at most half full, for the distinct keys.
    void Rehash() {
        const std::size_t keyCount = m_index.m_keys.size() - 1;
        std::vector<std::uint32_t>(
            std::bit_ceil(std::max<std::size_t>(kMinimumSlots, keyCount * 2)), 0)
            .swap(m_index.m_slots);
        Refile(keyCount);
    }

    void Refile(std::size_t keyCount) {
        std::vector<std::uint32_t>& slots = m_index.m_slots;
        const std::size_t mask = slots.size() - 1;
        const std::vector<Key>& keys = m_index.m_keys;
        for (std::uint32_t k = 0; k < keyCount; ++k) {
            for (std::size_t at = keys[k].hash;; ++at) {
                if (slots[at & mask] == 0) {
                    slots[at & mask] = k + 1;
                    break;
                }
            }
        }
    }

    // Each key's run, filled in rule order, so every run is ascending.
    void FillPostings() {
        std::vector<Key>& keys = m_index.m_keys;
        std::uint32_t next = 0;
        for (std::uint32_t k = 0; k < keys.size(); ++k) {
            keys[k].firstPosting = next;
            next += m_counts[k];
            m_index.m_keyFields |= std::uint64_t{1} << keys[k].field;
        }
        keys.push_back(Key{0, 0, 0, 0, next});
        keys.shrink_to_fit();
        std::vector<std::uint32_t>& filled = m_lastRule;
        for (std::uint32_t k = 0; k + 1 < keys.size(); ++k)
            filled[k] = keys[k].firstPosting;
        m_index.m_postings.resize(next);
        // The walk's pairs, then those of the rules that chose again: each part ascending,
        // merged where a key has both.
        const auto scatter = [&](std::size_t begin, std::size_t end) {
            for (std::size_t p = begin; p < end; ++p) {
                if (m_pairs[p].key != kDropped)
                    m_index.m_postings[filled[m_pairs[p].key]++] = m_pairs[p].rule;
            }
        };
        const std::size_t walked = m_resorted.empty() ? m_pairs.size() : m_walked;
        scatter(0, walked);
        std::vector<std::uint32_t> middles;
        middles.reserve(m_resorted.size());
        for (const std::uint32_t k : m_resorted)
            middles.push_back(filled[k]);
        scatter(walked, m_pairs.size());
        const auto postings = m_index.m_postings.begin();
        for (std::size_t i = 0; i < m_resorted.size(); ++i) {
            const std::uint32_t k = m_resorted[i];
            std::inplace_merge(postings + keys[k].firstPosting, postings + middles[i],
                               postings + keys[k + 1].firstPosting);
        }
        m_index.m_always.shrink_to_fit();
    }

    void CollectProbes() {
        const std::vector<Key>& keys = m_index.m_keys;
        std::array<std::vector<std::uint32_t>, kKeyFieldCount - kPrefixKeyBase> probes;
        for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
            if (keys[k].field >= kPrefixKeyBase) {
                probes[keys[k].field - kPrefixKeyBase].push_back(
                    keys[k].field >= kVersionKeyBase ? static_cast<std::uint32_t>(k)
                    : keys[k].field >= kFlagKeyBase  ? keys[k].value
                                                     : keys[k].length);
            }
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
    std::vector<std::uint32_t> m_stack;
    std::vector<Pair> m_pairs;
    std::vector<std::uint32_t> m_lastRule;  // per key: the last rule filed under it
    std::vector<std::uint32_t> m_counts;    // per key: the rules filed under it
    std::vector<std::uint32_t> m_resorted;  // keys whose runs are filled out of rule order
    bool m_weighByPostings = false;
    std::size_t m_walked = 0;  // pairs filed by the walk, before any rule chose again
};

ExactValueIndex ExactValueIndex::Build(const CategoryImage& image) {
    ExactValueIndex index;
    IndexBuilder(image, index).Build();
    return index;
}

std::span<const std::uint32_t> ExactValueIndex::Find(std::uint32_t keyField, std::uint32_t hash,
                                                     std::string_view text,
                                                     std::uint32_t number) const noexcept {
    if (m_keys.empty())
        return {};
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash;; ++at) {
        const std::uint32_t slot = m_slots[at & mask];
        if (slot == 0)
            return {};
        const Key& key = m_keys[slot - 1];
        if (key.hash != hash || key.field != keyField)
            continue;
        const bool same = IsNumberKeyField(keyField)
                              ? key.value == number
                              : m_image->Bytes({key.value, key.length}) == text;
        if (same)
            return {m_postings.data() + key.firstPosting,
                    m_keys[slot].firstPosting - key.firstPosting};
    }
}

std::span<const std::uint32_t> ExactValueIndex::Lookup(std::uint32_t keyField,
                                                       std::string_view value,
                                                       std::uint64_t valueHash) const noexcept {
    return Find(keyField, KeyHash(keyField, valueHash), value, 0);
}

std::span<const std::uint32_t> ExactValueIndex::LookupNumber(std::uint32_t keyField,
                                                             std::uint32_t value) const noexcept {
    return Find(keyField, KeyHash(keyField, value), {}, value);
}

std::span<const std::uint32_t> ExactValueIndex::Probes(std::uint32_t keyField) const noexcept {
    const image::Run run = m_probeRuns[keyField - kPrefixKeyBase];
    return {m_probes.data() + run.offset, run.length};
}

std::size_t ExactValueIndex::UsedBytes() const noexcept {
    return m_keys.size() * sizeof(Key) + (m_slots.size() + m_postings.size() + m_always.size() +
                                          m_ruleCategory.size() + m_probes.size()) *
                                             sizeof(std::uint32_t);
}

}  // namespace fc::index

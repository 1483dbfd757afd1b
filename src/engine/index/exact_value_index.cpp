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

// The expected share of rules a value of the field lets through, as a relative cost: a
// hash names one file, a name or a path a few, a vendor or an issuer many, a file format
// or a flag word a large part of every package.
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
            return 2;
        case string_field::FileName:
        case string_field::PackageName:
            return 4;
        case string_field::CertificateSubject:
            return 16;
        case string_field::VendorName:
        case string_field::ProductName:
        case string_field::CertificateIssuer:
            return 32;
        case string_field::MarketCategory:
            return 64;
        case NumberKeyField(number_field::FileFormat):
        case NumberKeyField(number_field::Domain):
            return 1024;
        default:
            return 4096;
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

// A (key, rule) pair as the walk of the rules emits it; `key` is set by the first pass.
struct Emitted {
    std::uint64_t hash;
    std::uint32_t value;
    std::uint32_t length;
    std::uint32_t field;
    std::uint32_t rule;
    std::uint32_t key;
};

constexpr std::uint32_t kDropped = std::numeric_limits<std::uint32_t>::max();

class IndexBuilder {
public:
    explicit IndexBuilder(const CategoryImage& image) noexcept
        : m_image(image), m_nodes(image.Nodes()), m_rules(image.Rules()) {}

    // Walks every category; fills always-list and category map, returns the pairs.
    std::vector<Emitted> Walk(std::vector<std::uint32_t>& always,
                              std::vector<std::uint32_t>& ruleCategory) {
        ruleCategory.resize(m_rules.size());
        const auto categories = m_image.Categories();
        for (std::uint32_t c = 0; c < categories.size(); ++c) {
            const image::Category& category = categories[c];
            const std::uint32_t first = category.firstRule;
            const std::uint32_t end = first + category.ruleCount + category.exclusionCount;
            std::fill(ruleCategory.begin() + first, ruleCategory.begin() + end, c);
            if (first == end)
                continue;
            if (AnyMayFail(m_rules[first].root, NodeEnd(end - 1))) {
                for (std::uint32_t r = first; r < end; ++r)
                    always.push_back(r);
                continue;
            }
            for (std::uint32_t r = first; r < end; ++r) {
                if (!EmitKeys(r))
                    always.push_back(r);
            }
        }
        return std::move(m_emitted);
    }

private:
    struct Choice {
        std::uint64_t cost = kNoKeys;
        std::uint32_t operand = 0;  // And, AndN: the operand whose key set is taken
    };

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

    // Chooses the rule's key set and emits its keys; false when it has none.
    bool EmitKeys(std::uint32_t rule) {
        const std::uint32_t root = m_rules[rule].root;
        const std::uint32_t end = NodeEnd(rule);
        m_choices.assign(end - root, Choice{});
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
            case CacheTag::StringOperation:
                if (node.operation == static_cast<std::uint32_t>(OperationCode::Equal) &&
                    !(node.flags & image::kValueHasLoneSurrogate))
                    return {FieldCost(node.field)};
                return {};
            case CacheTag::InList:
                return {std::uint64_t{m_image.Lists()[node.a].memberCount} * FieldCost(node.field)};
            case CacheTag::NumberOperation:
                if (node.operation == static_cast<std::uint32_t>(NumberOperation::Equal))
                    return {FieldCost(NumberKeyField(node.field))};
                return {};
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
            case CacheTag::StringOperation:
                EmitText(node.field, {node.a, node.extra}, rule);
                return;
            case CacheTag::InList: {
                const image::ListEntry& list = m_image.Lists()[node.a];
                for (std::uint32_t m = 0; m < list.memberCount; ++m)
                    EmitText(node.field, m_image.Members()[list.firstMember + m], rule);
                return;
            }
            case CacheTag::NumberOperation: {
                const std::uint32_t field = NumberKeyField(node.field);
                m_emitted.push_back({KeyHash(field, node.a), node.a, 0, field, rule, 0});
                return;
            }
            default:
                return;
        }
    }

    void EmitText(std::uint32_t field, image::Run value, std::uint32_t rule) {
        const std::uint64_t hash = KeyHash(field, image::HashBytes(m_image.Bytes(value)));
        m_emitted.push_back({hash, value.offset, value.length, field, rule, 0});
    }

    const CategoryImage& m_image;
    std::span<const Node> m_nodes;
    std::span<const image::Rule> m_rules;
    std::vector<Choice> m_choices;
    std::vector<std::uint32_t> m_stack;
    std::vector<Emitted> m_emitted;
};

std::vector<std::uint32_t> EmptyTable(std::size_t entries) {
    return std::vector<std::uint32_t>(std::bit_ceil(std::max<std::size_t>(2, entries * 2)), 0);
}

}  // namespace

std::uint64_t KeyHash(std::uint32_t field, std::uint64_t valueHash) noexcept {
    return Mix(valueHash ^ (std::uint64_t{field + 1} * 0x9E3779B97F4A7C15ull));
}

ExactValueIndex ExactValueIndex::Build(const CategoryImage& image) {
    ExactValueIndex index;
    index.m_image = &image;
    std::vector<Emitted> emitted = IndexBuilder(image).Walk(index.m_always, index.m_ruleCategory);

    // First pass: the distinct keys, each pair's key, a rule counted once per key (an
    // In-list may repeat a value, or two tests of a rule's key set share one).
    std::vector<std::uint32_t> slots = EmptyTable(emitted.size());
    const std::size_t mask = slots.size() - 1;
    std::vector<std::uint32_t> lastRule;
    for (Emitted& pair : emitted) {
        for (std::uint64_t at = pair.hash;; ++at) {
            std::uint32_t& slot = slots[at & mask];
            if (slot == 0) {
                slot = static_cast<std::uint32_t>(index.m_keys.size()) + 1;
                index.m_keys.push_back({pair.hash, pair.value, pair.length, pair.field, 0, 0});
                lastRule.push_back(pair.rule);
                pair.key = slot - 1;
                ++index.m_keys.back().postingCount;
                break;
            }
            Key& key = index.m_keys[slot - 1];
            const bool same =
                key.hash == pair.hash && key.field == pair.field &&
                (pair.field >= kNumberKeyBase ? key.value == pair.value
                                              : image.Bytes({key.value, key.length}) ==
                                                    image.Bytes({pair.value, pair.length}));
            if (!same)
                continue;
            if (lastRule[slot - 1] == pair.rule) {
                pair.key = kDropped;
            } else {
                lastRule[slot - 1] = pair.rule;
                pair.key = slot - 1;
                ++key.postingCount;
            }
            break;
        }
    }

    // Second pass: each key's run, filled in rule order, so every run is ascending.
    std::uint32_t next = 0;
    for (Key& key : index.m_keys) {
        key.firstPosting = next;
        next += key.postingCount;
        key.postingCount = 0;
        if (key.field < kNumberKeyBase)
            index.m_stringFields |= 1u << key.field;
        else
            index.m_numberFields |= 1u << (key.field - kNumberKeyBase);
    }
    index.m_postings.resize(next);
    for (const Emitted& pair : emitted) {
        if (pair.key == kDropped)
            continue;
        Key& key = index.m_keys[pair.key];
        index.m_postings[key.firstPosting + key.postingCount++] = pair.rule;
    }

    // The table again, sized for the distinct keys rather than for every pair.
    index.m_slots = EmptyTable(index.m_keys.size());
    const std::size_t keyMask = index.m_slots.size() - 1;
    for (std::uint32_t k = 0; k < index.m_keys.size(); ++k) {
        for (std::uint64_t at = index.m_keys[k].hash;; ++at) {
            std::uint32_t& slot = index.m_slots[at & keyMask];
            if (slot == 0) {
                slot = k + 1;
                break;
            }
        }
    }
    index.m_keys.shrink_to_fit();
    index.m_always.shrink_to_fit();
    return index;
}

std::span<const std::uint32_t> ExactValueIndex::Find(std::uint32_t field, std::uint64_t hash,
                                                     std::string_view text,
                                                     std::uint32_t number) const noexcept {
    if (m_keys.empty())
        return {};
    const std::size_t mask = m_slots.size() - 1;
    for (std::uint64_t at = hash;; ++at) {
        const std::uint32_t slot = m_slots[at & mask];
        if (slot == 0)
            return {};
        const Key& key = m_keys[slot - 1];
        if (key.hash != hash || key.field != field)
            continue;
        if (field >= kNumberKeyBase ? key.value == number
                                    : m_image->Bytes({key.value, key.length}) == text)
            return {m_postings.data() + key.firstPosting, key.postingCount};
    }
}

std::span<const std::uint32_t> ExactValueIndex::Lookup(std::uint32_t field, std::string_view value,
                                                       std::uint64_t valueHash) const noexcept {
    return Find(field, KeyHash(field, valueHash), value, 0);
}

std::span<const std::uint32_t> ExactValueIndex::LookupNumber(std::uint32_t field,
                                                             std::uint32_t value) const noexcept {
    const std::uint32_t keyField = NumberKeyField(field);
    return Find(keyField, KeyHash(keyField, value), {}, value);
}

std::size_t ExactValueIndex::MemoryBytes() const noexcept {
    return m_keys.capacity() * sizeof(Key) + (m_slots.capacity() + m_postings.capacity() +
                                              m_always.capacity() + m_ruleCategory.capacity()) *
                                                 sizeof(std::uint32_t);
}

}  // namespace fc::index

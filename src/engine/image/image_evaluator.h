#pragma once
// Matching one file information record against a compiled image: a switch over the node
// kinds, operands reached by index, no virtual call, no reference count, nothing allocated
// per node (the record's texts in the canonical form share one buffer per evaluator).
//
//   ImageEvaluator<> evaluator(image, record);
//   std::optional<std::uint32_t> weight = evaluator.EvaluateCategory(category);
//
// Meaning as the match visitor's: And, Or, AndN and OrN stop at the first operand that
// decides, in stored operand order (the left operand first); an empty AndN is true, an
// empty OrN false; texts on both sides are case-folded already, so comparisons are exact.
// A record text is put into the image's canonical form and hashed at most once per
// evaluator, however many tests read its field; a value holding a lone surrogate is
// compared unit by unit in UTF-16, exactly as the match visitor compares.
// An unknown operation code or a version field id other than 0..2 throws
// oqa::ResultCodeException 0x80000046.
//
// The observer is told every node's outcome as it is decided (operands before their
// node) and, when it has a member Enter(node), every node before it is decided; the
// default one does nothing and costs nothing. One evaluator belongs to one
// request on one thread; the image and the record must outlive it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/file_info/file_info_record.h"
#include "engine/image/category_image.h"
#include "engine/match/like_pattern.h"
#include "engine/match/operation_evaluation.h"
#include "engine/storage/memory_range.h"

namespace fc::image {

struct NoObserver {
    void operator()(std::uint32_t /*node*/, bool /*result*/) const noexcept {}
};

template <class Observer = NoObserver>
class ImageEvaluator {
public:
    ImageEvaluator(const CategoryImage& image, const FileInfoRecord& record,
                   Observer observer = {}) noexcept
        : m_image(image), m_nodes(image.Nodes().data()), m_record(record), m_observer(observer) {}

    bool Holds(const Rule& rule) { return Evaluate(rule.root); }

    // The weight with which the category matches, or nullopt: a matching exclusion rule
    // rules it out (exclusions tried first, in order, up to the first that matches);
    // otherwise the largest (unsigned) weight of its matching rules, every rule evaluated.
    std::optional<std::uint32_t> EvaluateCategory(const Category& category) {
        for (const Rule& exclusion : m_image.ExclusionRules(category)) {
            if (Holds(exclusion))
                return std::nullopt;
        }
        std::optional<std::uint32_t> weight;
        for (const Rule& rule : m_image.InclusionRules(category)) {
            if (Holds(rule))
                weight = std::max(weight.value_or(0), rule.weight);
        }
        return weight;
    }

    bool Evaluate(std::uint32_t index) {
        if constexpr (requires(Observer & observer) { observer.Enter(index); })
            m_observer.Enter(index);
        const bool result = Decide(index);
        m_observer(index, result);
        return result;
    }

    // The record's text of string field `field` (0..13) in the canonical form, and its
    // HashBytes; converted once, shared with every test of the field.
    std::string_view CanonicalText(std::uint32_t field) { return Field(field); }
    std::uint64_t CanonicalHash(std::uint32_t field) {
        Field(field);
        return m_hashes[field];
    }
    // TextKeyHash of the record's text of string field `field`.
    std::uint64_t KeyHash(std::uint32_t field) {
        return Digest(field) ? m_digestHashes[field] : CanonicalHash(field);
    }

private:
    bool Decide(std::uint32_t index) {
        const Node& node = m_nodes[index];
        switch (node.kind) {
            case detail::CacheTag::And:
                return Evaluate(index + 1) && Evaluate(node.a);
            case detail::CacheTag::Or:
                return Evaluate(index + 1) || Evaluate(node.a);
            case detail::CacheTag::Not:
                return !Evaluate(index + 1);
            case detail::CacheTag::StringOperation:
                return EvaluateString(index, node);
            case detail::CacheTag::VersionOperation: {
                const VersionEntry& entry = m_image.Versions()[node.a];
                return EvaluateVersionOperation(
                    m_image.Operation(index), m_record.VersionField(m_image.Field(index)),
                    VersionView{entry.components, m_image.Wide(entry.tail),
                                m_image.Wide(entry.text)});
            }
            case detail::CacheTag::Category: {
                const CategoryId& id = m_image.CategoryIds()[node.a];
                const auto& ids = m_record.CategoryIds();
                return std::find(ids.begin(), ids.end(), id) != ids.end();
            }
            case detail::CacheTag::FileFlag:
                return m_record.FileFlag();
            case detail::CacheTag::InList:
                return IsMember(node);
            case detail::CacheTag::NotInList:
                return !IsMember(node);
            case detail::CacheTag::NumberOperation:
                return EvaluateNumberOperation(m_image.Operation(index),
                                               m_record.NumberField(m_image.Field(index)), node.a);
            case detail::CacheTag::AndN:
                return EvaluateNary(node, false);
            case detail::CacheTag::OrN:
                return EvaluateNary(node, true);
        }
        return false;
    }

    // AndN stops at the first false operand, OrN at the first true one.
    bool EvaluateNary(const Node& node, bool stopAt) {
        const std::uint32_t* operands = m_image.Operands().data() + node.a;
        for (std::uint32_t i = 0; i < node.extra; ++i) {
            if (Evaluate(operands[i]) == stopAt)
                return stopAt;
        }
        return !stopAt;
    }

    bool EvaluateString(std::uint32_t index, const Node& node) {
        const std::string_view value = m_image.Bytes({node.a, node.extra});
        if (!(node.flags & kValueHasLoneSurrogate)) {
            const std::string_view text = Field(node.field);
            switch (static_cast<OperationCode>(node.operation)) {
                case OperationCode::Equal:
                    return text == value;
                case OperationCode::NotEqual:
                    return text != value;
                case OperationCode::Contains:
                    return text.find(value) != std::string_view::npos;
                case OperationCode::BeginsWith:
                    return text.starts_with(value);
                case OperationCode::EndsWith:
                    return text.ends_with(value);
                case OperationCode::Like:
                    return MatchLikeUtf8(text, value);
                default:
                    break;
            }
        }
        // Units and code points, as the match visitor compares them; an unknown operation
        // is refused there.
        m_wideValue.clear();
        storage::AppendDecodedUtf8(value, m_wideValue);
        return EvaluateStringOperation(m_image.Operation(index), m_record.StringField(node.field),
                                       m_wideValue);
    }

    bool IsMember(const Node& node) {
        std::string_view text;
        std::uint64_t hash;
        if (node.flags & kDigestTable) {
            // Only an even number of lowercase hex digits can be a member of a digest list.
            if (!Digest(node.field))
                return false;
            text = DigestBytes(node.field);
            hash = m_digestHashes[node.field];
        } else {
            text = Field(node.field);
            hash = m_hashes[node.field];
        }
        const std::uint64_t mask = (std::uint64_t{1} << TableSizeLog(node.flags)) - 1;
        if ((node.flags & (kTaggedTable | kNarrowTable)) == (kTaggedTable | kNarrowTable)) {
            const std::uint16_t* slots = m_image.NarrowSlots().data() + node.FirstSlot();
            const std::uint16_t tag = NarrowSlotTag(hash);
            for (std::uint64_t at = hash;; ++at) {
                const std::uint16_t slot = slots[at & mask];
                if (slot == 0)
                    return false;
                if ((slot & 0xFF00) == tag &&
                    m_image.MemberBytes(m_image.Lists()[node.a], (slot & 0xFF) - 1) == text)
                    return true;
            }
        }
        const std::uint32_t* slots = m_image.Slots().data() + node.FirstSlot();
        if (node.flags & kTaggedTable) {
            const std::uint32_t tag = SlotTag(hash);
            for (std::uint64_t at = hash;; ++at) {
                const std::uint32_t slot = slots[at & mask];
                if (slot == 0)
                    return false;
                if ((slot & ~(kTaggedListLimit - 1)) == tag &&
                    m_image.MemberBytes(m_image.Lists()[node.a],
                                        (slot & (kTaggedListLimit - 1)) - 1) == text)
                    return true;
            }
        }
        const ListEntry& list = m_image.Lists()[node.a];
        for (std::uint64_t at = hash;; ++at) {
            const std::uint32_t slot = slots[at & mask];
            if (slot == 0)
                return false;
            if (m_image.MemberBytes(list, slot - 1) == text)
                return true;
        }
    }

    // Whether the record's text of a string field is an even number of lowercase hex
    // digits; if so, the bytes they spell are in DigestBytes and their hash in
    // m_digestHashes (converted once, shared with every digest list of the field).
    bool Digest(std::uint32_t field) {
        const std::uint32_t bit = 1u << field;
        if (!(m_digestTried & bit)) {
            m_digestTried |= bit;
            const std::string_view text = Field(field);
            const auto offset = static_cast<std::uint32_t>(m_digests.size());
            m_digests.resize(offset + text.size() / 2);
            if (HexToDigest(text, m_digests.data() + offset)) {
                m_digestRuns[field] = {offset, static_cast<std::uint32_t>(text.size() / 2)};
                m_digestHashes[field] = HashBytes(DigestBytes(field));
                m_digestValid |= bit;
            } else {
                m_digests.resize(offset);
            }
        }
        return (m_digestValid & bit) != 0;
    }
    std::string_view DigestBytes(std::uint32_t field) const noexcept {
        return {m_digests.data() + m_digestRuns[field].offset, m_digestRuns[field].length};
    }

    // The record's text of a string field in the canonical form; its hash is ready in
    // m_hashes once this has run.
    std::string_view Field(std::uint32_t field) {
        if (!(m_converted & (1u << field))) {
            const std::u16string& text = m_record.StringField(field);
            const auto offset = static_cast<std::uint32_t>(m_fields.size());
            AppendCanonical(text, m_fields);
            m_fieldRuns[field] = {offset, static_cast<std::uint32_t>(m_fields.size()) - offset};
            m_hashes[field] = HashBytes(FieldBytes(field));
            m_converted |= 1u << field;
        }
        return FieldBytes(field);
    }
    std::string_view FieldBytes(std::uint32_t field) const noexcept {
        return {m_fields.data() + m_fieldRuns[field].offset, m_fieldRuns[field].length};
    }

    const CategoryImage& m_image;
    const Node* m_nodes;
    const FileInfoRecord& m_record;
    [[no_unique_address]] Observer m_observer;
    // The record's texts in the canonical form, converted on first use.
    std::string m_fields;
    std::array<Run, string_field::Count> m_fieldRuns{};
    std::array<std::uint64_t, string_field::Count> m_hashes{};
    std::uint32_t m_converted = 0;
    // The bytes that the record's hex texts spell, converted on first use.
    std::string m_digests;
    std::array<Run, string_field::Count> m_digestRuns{};
    std::array<std::uint64_t, string_field::Count> m_digestHashes{};
    std::uint32_t m_digestTried = 0;
    std::uint32_t m_digestValid = 0;
    std::u16string m_wideValue;
};

}  // namespace fc::image

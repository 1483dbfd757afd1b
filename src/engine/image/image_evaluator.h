#pragma once
// Matching one file information record against a compiled image: a switch over the node
// kinds, operands reached by index, no virtual call, no reference count, no allocation.
//
//   ImageEvaluator<> evaluator(image, record);
//   std::optional<std::uint32_t> weight = evaluator.EvaluateCategory(category);
//
// Meaning as the match visitor's: And, Or, AndN and OrN stop at the first operand that
// decides, in stored operand order (the left operand first); an empty AndN is true, an
// empty OrN false; texts on both sides are case-folded already, so comparisons are exact.
// A record text is hashed at most once per evaluator, however many In-lists test its field.
// An unknown operation code or a version field id other than 0..2 throws
// oqa::ResultCodeException 0x80000046.
//
// The observer is told every node's outcome as it is decided (operands before their
// node); the default one does nothing and costs nothing. One evaluator belongs to one
// request on one thread; the image and the record must outlive it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "engine/file_info/file_info_record.h"
#include "engine/image/category_image.h"
#include "engine/match/operation_evaluation.h"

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
        const bool result = Decide(index);
        m_observer(index, result);
        return result;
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
            case detail::CacheTag::StringOperation: {
                const std::u16string_view value = m_image.Value({node.a, node.extra});
                const std::u16string& text = m_record.StringField(node.field);
                if (node.operation == static_cast<std::uint32_t>(OperationCode::Equal))
                    return std::u16string_view(text) == value;
                return EvaluateStringOperation(node.operation, text, value);
            }
            case detail::CacheTag::VersionOperation: {
                const VersionEntry& entry = m_image.Versions()[node.a];
                return EvaluateVersionOperation(
                    node.operation, m_record.VersionField(node.field),
                    VersionView{entry.components, m_image.Value(entry.tail),
                                m_image.Value(entry.text)});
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
                return EvaluateNumberOperation(node.operation, m_record.NumberField(node.field),
                                               node.a);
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

    bool IsMember(const Node& node) {
        const ListEntry& list = m_image.Lists()[node.a];
        const std::u16string& text = m_record.StringField(node.field);
        const std::uint32_t* slots = m_image.Slots().data() + list.firstSlot;
        const Run* members = m_image.Members().data();
        for (std::uint64_t at = FieldHash(node.field);; ++at) {
            const std::uint32_t slot = slots[at & list.slotMask];
            if (slot == 0)
                return false;
            if (m_image.Value(members[slot - 1]) == std::u16string_view(text))
                return true;
        }
    }

    std::uint64_t FieldHash(std::uint32_t field) {
        if (!(m_hashed & (1u << field))) {
            m_hashes[field] = HashText(m_record.StringField(field));
            m_hashed |= 1u << field;
        }
        return m_hashes[field];
    }

    const CategoryImage& m_image;
    const Node* m_nodes;
    const FileInfoRecord& m_record;
    [[no_unique_address]] Observer m_observer;
    std::array<std::uint64_t, string_field::Count> m_hashes{};
    std::uint32_t m_hashed = 0;
};

}  // namespace fc::image

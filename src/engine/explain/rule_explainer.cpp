/*
 * Rebuilds, from the evaluator's Enter and Decided calls, which tests settled a rule, and turns
 * those that are kept into text. Enter pushes a frame and a path step; the matching Decided pops
 * them and folds the operands' outcomes on m_outcomes into one, so a single outcome is left after
 * the root. The calls must nest as the tree does and take operands in stored order, because
 * positions are counted from the entries. A subtree that reads as a number list is recognised at
 * its root, and its inner nodes are then merely counted. Evaluate resets this shared state, runs
 * the rule, sorts and trims the tests, and has Finished write them out.
 */
#include "engine/explain/rule_explainer.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "engine/explain/test_names.h"
#include "engine/storage/memory_range.h"
#include "fc/category_id_text.h"

namespace fc::detail {

namespace {

using image::Node;

std::u16string Decimal(std::uint32_t number) {
    const std::string text = std::to_string(number);
    // Widening char by char is enough because std::to_string yields only ASCII digits and, for
    // unsigned input, no sign.
    return {text.begin(), text.end()};
}

// Copies each char to one UTF-16 unit without decoding, so the text must be pure ASCII; UTF-8 goes
// through storage::DecodeUtf8Range instead.
std::u16string Ascii(const std::string& text) {
    return {text.begin(), text.end()};
}

// Fills what depends on the kind of test; holds, negated and path stay at their defaults until the
// end of Finished.
ExplainedTest MakeTest(std::string field, std::string operation, ValueKind kind,
                       std::vector<std::u16string> values, std::u16string record) {
    ExplainedTest test;
    test.field = std::move(field);
    test.operation = std::move(operation);
    test.kind = kind;
    test.values = std::move(values);
    test.record = std::move(record);
    return test;
}

// The logical nodes' names in a path; null for a test.
const char* StepName(CacheTag kind) noexcept {
    // Enter also relies on the null to tell tests from logical nodes, so a new logical kind needs
    // a name here.
    switch (kind) {
        case CacheTag::And:
            return "And";
        case CacheTag::Or:
            return "Or";
        case CacheTag::Not:
            return "Not";
        case CacheTag::AndN:
            return "AndN";
        case CacheTag::OrN:
            return "OrN";
        default:
            return nullptr;
    }
}

// Operands stand last first: the one at index i of n was written at position n - i; the
// operand of Not has none.
std::uint32_t PlaceOf(const Node& node, std::uint32_t operand) noexcept {
    // With three operands, indexes 0, 1 and 2 give positions 3, 2 and 1. Operands of these four
    // kinds never get 0, which leaves 0 free to mean "no position" when the path is written.
    switch (node.kind) {
        case CacheTag::And:
        case CacheTag::Or:
            return 2 - operand;
        case CacheTag::AndN:
        case CacheTag::OrN:
            return node.extra - operand;
        default:
            return 0;
    }
}

// The stop value of a node that stops at its first deciding operand: false for And and
// AndN, true for Or and OrN.
bool StopsAt(CacheTag kind) noexcept {
    // Doubles as the test for the Or family. Every other kind gives false, tests and Not included,
    // so callers must already know that the node is And, Or, AndN or OrN.
    return kind == CacheTag::Or || kind == CacheTag::OrN;
}

// Walks a chain of one logical family whose tests are all number tests of the family's
// operation on one field, collecting their values; false at the first node that does not
// fit. The image's nesting is bounded when it is decoded.
bool WalkNumberChain(const image::CategoryImage& image, std::uint32_t index, bool orFamily,
                     std::optional<FieldId>& field, std::vector<std::uint32_t>& members) {
    // The meaning of node.a depends on the kind: the second operand's index for And and Or, the
    // start in the operand table for AndN and OrN, the compared value for a number test. The first
    // operand of And and Or directly follows its node.
    const Node& node = image.Nodes()[index];
    switch (node.kind) {
        case CacheTag::And:
        case CacheTag::Or:
            return StopsAt(node.kind) == orFamily &&
                   WalkNumberChain(image, index + 1, orFamily, field, members) &&
                   WalkNumberChain(image, node.a, orFamily, field, members);
        case CacheTag::AndN:
        case CacheTag::OrN: {
            if (StopsAt(node.kind) != orFamily)
                return false;
            const std::uint32_t* operands = image.Operands().data() + node.a;
            for (std::uint32_t i = 0; i < node.extra; ++i) {
                if (!WalkNumberChain(image, operands[i], orFamily, field, members))
                    return false;
            }
            return true;
        }
        case CacheTag::NumberOperation: {
            // x == 3 or x == 5 means x in {3, 5}, while x != 3 and x != 5 means x not in {3, 5};
            // with the operations swapped neither family would describe a list.
            const auto expected = orFamily ? NumberOperation::Equal : NumberOperation::NotEqual;
            if (image.Operation(index) != static_cast<std::uint32_t>(expected) ||
                (field && *field != image.Field(index)))
                return false;
            // The first test reached sets the field, and later ones must match it.
            field = image.Field(index);
            members.push_back(node.a);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

RuleOutcome RuleExplainer::Evaluate(const image::Rule& rule, std::size_t keepWhenFails) {
    // A failure thrown during an earlier rule can leave entries behind; a leftover m_inChain would
    // make Enter skip this rule's nodes.
    m_steps.clear();
    m_frames.clear();
    m_outcomes.clear();
    m_inChain = 0;
    const bool holds = m_evaluator.Holds(rule);
    Outcome outcome = std::move(m_outcomes.back());
    outcome.holds = holds;
    // Package order: by the operand positions from the root.
    std::stable_sort(outcome.tests.begin(), outcome.tests.end(),
                     [](const PlacedTest& a, const PlacedTest& b) {
                         // Only positions are compared. Paths with positions {2}, {1, 2} and {1,
                         // 1} come out as {1, 1}, {1, 2}, {2}, undoing the last-first evaluation
                         // order.
                         return std::lexicographical_compare(
                             a.steps.begin(), a.steps.end(), b.steps.begin(), b.steps.end(),
                             [](const Step& x, const Step& y) { return x.second < y.second; });
                     });
    // Trimming follows the sort, so a failing rule keeps its first tests in package order rather
    // than the first ones evaluated.
    const std::size_t kept =
        holds ? outcome.tests.size() : std::min(keepWhenFails, outcome.tests.size());
    RuleOutcome explained{holds, {}};
    for (std::size_t i = 0; i < kept; ++i)
        explained.tests.push_back(Finished(outcome.tests[i]));
    return explained;
}

// Opens a node before the evaluator decides it, recording where its operands' outcomes will begin
// and extending the path from its parent.
void RuleExplainer::Enter(std::uint32_t index) {
    // Inside a chain no frame, step or outcome is made; the count just has to balance so that
    // Decided can recognise the root.
    if (m_inChain) {
        ++m_inChain;
        return;
    }
    Frame frame{index, m_outcomes.size()};
    if (!m_frames.empty()) {
        Frame& parent = m_frames.back();
        const Node& above = m_image.Nodes()[parent.node];
        // The count is raised as the step is made, so the next operand gets the next lower
        // position. The parent reference must not be used after the push below, which may
        // reallocate m_frames.
        m_steps.emplace_back(StepName(above.kind), PlaceOf(above, parent.operandsEntered++));
        frame.stepped = true;
    }
    m_frames.push_back(frame);
    const Node& node = m_image.Nodes()[index];
    // The check is repeated at each logical node outside a chain, so a list nested in a larger
    // expression is still found when the node above it does not fit.
    if (StepName(node.kind) && node.kind != CacheTag::Not) {
        if (NumberChain(index, m_chainField, m_chainMembers))
            m_inChain = 1;
    }
}

// Closes the innermost open node, replacing its operands' outcomes with its own.
void RuleExplainer::Decided(std::uint32_t index, bool holds) {
    // The root itself counts as 1, so a larger value means that an inner node is closing.
    if (m_inChain > 1) {
        --m_inChain;
        return;
    }
    const Frame frame = m_frames.back();
    m_frames.pop_back();
    Outcome outcome;
    // The whole list is reported even if evaluation stopped early, since its members were
    // collected from the image in Enter.
    if (m_inChain) {
        m_inChain = 0;
        outcome.holds = holds;
        outcome.tests.push_back({.steps = m_steps,
                                 .node = index,
                                 .holds = holds,
                                 .numberField = m_chainField,
                                 .numbers = std::move(m_chainMembers)});
    } else {
        outcome = Combined(index, frame.firstOperand, holds);
    }
    // Combined moves out of these entries, so they may be dropped only now. The step is popped
    // last because the tests above copy m_steps, which must still include this node's own step.
    m_outcomes.resize(frame.firstOperand);
    m_outcomes.push_back(std::move(outcome));
    if (frame.stepped)
        m_steps.pop_back();
}

RuleExplainer::Outcome RuleExplainer::Combined(std::uint32_t index, std::size_t first, bool holds) {
    const Node& node = m_image.Nodes()[index];
    const auto operands = std::span(m_outcomes).subspan(first);
    switch (node.kind) {
        // Toggling rather than setting the mark lets two nested Nots cancel out.
        case CacheTag::Not: {
            Outcome outcome = std::move(operands.front());
            outcome.holds = !outcome.holds;
            for (PlacedTest& placed : outcome.tests)
                placed.negated = !placed.negated;
            return outcome;
        }
        case CacheTag::And:
        case CacheTag::Or: {
            const bool stopAt = StopsAt(node.kind);
            if (operands.size() == 1)
                return std::move(operands.front());
            // The right operand decides; when it agrees with the left one's "go on" value
            // both counted.
            Outcome second = std::move(operands[1]);
            // For And, true then true differs from the stop value false, so both operands' tests
            // are kept; true then false keeps only the second's.
            if (second.holds != stopAt) {
                second.tests.insert(second.tests.begin(),
                                    std::make_move_iterator(operands[0].tests.begin()),
                                    std::make_move_iterator(operands[0].tests.end()));
            }
            return second;
        }
        case CacheTag::AndN:
        case CacheTag::OrN: {
            const bool stopAt = StopsAt(node.kind);
            // Evaluation ends at the first operand that equals the stop value, so only the last
            // outcome can be it. For OrN with false, false, true, just the third operand's tests
            // are returned.
            if (operands.back().holds == stopAt)
                return std::move(operands.back());
            Outcome all{!stopAt, {}};
            for (Outcome& operand : operands) {
                all.tests.insert(all.tests.end(), std::make_move_iterator(operand.tests.begin()),
                                 std::make_move_iterator(operand.tests.end()));
            }
            return all;
        }
        default:
            return {holds, {PlacedTest{.steps = m_steps, .node = index, .holds = holds}}};
    }
}

bool RuleExplainer::NumberChain(std::uint32_t index, FieldId& field,
                                std::vector<std::uint32_t>& members) const {
    std::optional<FieldId> chainField;
    members.clear();
    const bool orFamily = StopsAt(m_image.Nodes()[index].kind);
    // The size is checked before duplicates go, so two tests for 5 still form a list, with the
    // single member 5. On failure `field` is untouched but `members` may hold a partial walk.
    if (!WalkNumberChain(m_image, index, orFamily, chainField, members) || members.size() < 2)
        return false;
    field = *chainField;
    std::sort(members.begin(), members.end());
    // std::unique removes only adjacent repeats, hence the sort first.
    members.erase(std::unique(members.begin(), members.end()), members.end());
    return true;
}

ExplainedTest RuleExplainer::Finished(const PlacedTest& placed) const {
    const Node& node = m_image.Nodes()[placed.node];
    const FieldId field = m_image.Field(placed.node);
    ExplainedTest test;
    // Non-empty numbers mark a list. Its node is then the chain's logical root, so the field comes
    // from numberField and the family picks In or NotIn.
    if (!placed.numbers.empty()) {
        const FieldId listed = placed.numberField;
        test = MakeTest(FieldName(ValueKind::Number, listed), StopsAt(node.kind) ? "In" : "NotIn",
                        ValueKind::Number, {}, Decimal(m_record.NumberField(listed)));
        for (const std::uint32_t member : placed.numbers)
            test.values.push_back(Decimal(member));
    } else {
        switch (node.kind) {
            case CacheTag::StringOperation:
                test = MakeTest(FieldName(ValueKind::String, field),
                                OperationName(m_image.Operation(placed.node)), ValueKind::String,
                                {storage::DecodeUtf8Range(m_image.Bytes({node.a, node.extra}))},
                                m_record.StringField(field));
                break;
            case CacheTag::VersionOperation: {
                const image::VersionEntry& entry = m_image.Versions()[node.a];
                test = MakeTest(FieldName(ValueKind::Version, field),
                                OperationName(m_image.Operation(placed.node)), ValueKind::Version,
                                {std::u16string(m_image.Wide(entry.text))},
                                m_record.VersionField(field).text);
                break;
            }
            case CacheTag::NumberOperation:
                test =
                    MakeTest(FieldName(ValueKind::Number, field),
                             NumberOperationName(m_image.Operation(placed.node)), ValueKind::Number,
                             {Decimal(node.a)}, Decimal(m_record.NumberField(field)));
                break;
            case CacheTag::InList:
            case CacheTag::NotInList: {
                test = MakeTest(FieldName(ValueKind::String, field),
                                node.kind == CacheTag::InList ? "In" : "NotIn", ValueKind::String,
                                {}, m_record.StringField(field));
                const image::ListEntry& list = m_image.Lists()[node.a];
                std::string scratch;
                for (std::uint32_t i = 0; i < list.memberCount; ++i)
                    test.values.push_back(
                        storage::DecodeUtf8Range(m_image.Member(list, i, scratch)));
                // A list holds each member once.
                std::sort(test.values.begin(), test.values.end());
                test.values.erase(std::unique(test.values.begin(), test.values.end()),
                                  test.values.end());
                break;
            }
            case CacheTag::Category: {
                // Reports all of the file's category ids, joined by commas, beside the one id that
                // the test looks for; a file without any gives an empty text.
                std::u16string listed;
                for (const CategoryId& id : m_record.CategoryIds())
                    listed += (listed.empty() ? u"" : u", ") + Ascii(FormatCategoryId(id));
                test = MakeTest("Category.Id", "Listed", ValueKind::String,
                                {Ascii(FormatCategoryId(m_image.CategoryIds()[node.a]))}, listed);
                break;
            }
            default:
                test = MakeTest("File.Flag", "Set", ValueKind::Number, {},
                                m_record.FileFlag() ? u"1" : u"0");
                break;
        }
    }
    test.holds = placed.holds;
    test.negated = placed.negated;
    // Steps (And, 2) and (Not, 0) above an In test give "And[2] > Not > In"; a test at the root
    // has just its operation as path.
    for (const auto& [name, position] : placed.steps) {
        test.path += name;
        if (position != 0)
            test.path += "[" + std::to_string(position) + "]";
        test.path += " > ";
    }
    test.path += test.operation;
    return test;
}

}  // namespace fc::detail

/*
 * Evaluates one rule expression against a file record and keeps the tests that decided the result,
 * each with its path from the root. Evaluate starts the walk; each Visit method leaves its result
 * in m_outcome, which Operand takes over for the parent node before the next operand is visited.
 * Logical nodes stop at the first deciding operand and merge or discard the tests of their
 * operands. Exceptions cannot cross the noexcept Visit methods, so Guard stores them and Operand
 * throws them again. Finished turns the kept tests into text at the end, while the expression is
 * still alive.
 */
#include "engine/explain/explain_visitor.h"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>

#include "engine/explain/test_names.h"
#include "engine/match/operation_evaluation.h"
#include "fc/category.h"
#include "fc/category_id_text.h"
#include "oqa/check.h"
#include "oqa/errors.h"
#include "oqa/exception.h"
#include "oqa/limits.h"
#include "oqa/ptr.h"
#include "rules/enum_holder.h"

namespace fc::detail {

namespace {

// Widening character by character is exact here, since the digits are ASCII.
std::u16string Decimal(std::uint32_t number) {
    const std::string text = std::to_string(number);
    return {text.begin(), text.end()};
}

// Valid for ASCII input only, because each char becomes one UTF-16 unit without decoding.
std::u16string Ascii(const std::string& text) {
    return {text.begin(), text.end()};
}

// Leaves the negated mark and the path unset; Finished fills them in afterwards.
ExplainedTest MakeTest(std::string field, std::string operation, ValueKind kind,
                       std::vector<std::u16string> values, std::u16string record, bool holds) {
    ExplainedTest test;
    test.field = std::move(field);
    test.operation = std::move(operation);
    test.kind = kind;
    test.values = std::move(values);
    test.record = std::move(record);
    test.holds = holds;
    return test;
}

// Only failing codes reach the check. Success codes other than sOk pass, which VisitListNode
// relies on when Contains answers sFalse.
void ThrowIfFailed(oqa::result_t result) {
    if (OQA_FAILED(result))
        OQA_CHECK(result);
}

// Recognises the chain that a number In list (Or of Equal tests) or NotIn list (And of
// NotEqual tests) becomes: logical nodes of one family whose leaves are all number tests
// of that one operation on one field. Reads the tree through its getters only.
class NumberListProbe final : public oqa::StackObject<IExpressionVisitor2> {
public:
    // Use a probe for one expression only: the values, the field and a refusal are kept and not
    // reset.
    explicit NumberListProbe(bool orFamily) noexcept : m_orFamily(orFamily) {}

    // True when `e` is such a chain of at least two tests.
    bool Probe(IExpression* e) noexcept { return Walk(e) && m_shapeHolds && m_values.size() >= 2; }
    // Call only after Probe has returned true; before a number test has been accepted the optional
    // is empty.
    FieldId Field() const noexcept { return *m_field; }
    std::vector<std::uint32_t> Values() const { return m_values; }

    // Each logical visit passes its own family, and a node of the other family ends the probe. An
    // Or chain with an And inside is therefore not a list, though Or and OrN may be mixed.
    oqa::result_t VisitAnd(IAndExpression* e) noexcept override { return Binary(e, false); }
    oqa::result_t VisitOr(IOrExpression* e) noexcept override { return Binary(e, true); }
    oqa::result_t VisitAndN(IAndNExpression* e) noexcept override { return Nary(e, false); }
    oqa::result_t VisitOrN(IOrNExpression* e) noexcept override { return Nary(e, true); }
    oqa::result_t VisitNumberOperation(INumberOperationExpression* e) noexcept override try {
        EnumHolder field;
        EnumHolder operation;
        std::uint32_t value = 0;
        if (e->GetField(&field) != oqa::sOk || e->GetOperation(&operation) != oqa::sOk ||
            e->GetValue(&value) != oqa::sOk)
            return Refuse();
        // Equal belongs with Or and NotEqual with And. The opposite pairs, such as an Or of
        // NotEqual tests, do not express list membership and are refused.
        const auto expected = m_orFamily ? NumberOperation::Equal : NumberOperation::NotEqual;
        if (ReadHolder(operation) != static_cast<std::uint32_t>(expected))
            return Refuse();
        const FieldId id = ReadHolder(field);
        // The first test fixes the field and later ones must use the same one.
        if (m_field && *m_field != id)
            return Refuse();
        m_field = id;
        m_values.push_back(value);
        return oqa::sOk;
    } catch (...) {
        return Refuse();
    }
    oqa::result_t VisitStringOperation(IStringOperationExpression*) noexcept override {
        return Refuse();
    }
    oqa::result_t VisitVersionOperation(IVersionOperationExpression*) noexcept override {
        return Refuse();
    }
    oqa::result_t VisitNot(INotExpression*) noexcept override { return Refuse(); }
    oqa::result_t VisitCategory(ICategoryExpression*) noexcept override { return Refuse(); }
    oqa::result_t VisitFileFlag(IFileFlagExpression*) noexcept override { return Refuse(); }
    oqa::result_t VisitInList(IInListExpression*) noexcept override { return Refuse(); }
    oqa::result_t VisitNotInList(INotInListExpression*) noexcept override { return Refuse(); }

private:
    // Any refusal is final. The code is not sOk, so the callers up the chain stop walking as well.
    // Errors met while probing also end here: the ordinary evaluation then visits the node and
    // reports them itself.
    oqa::result_t Refuse() noexcept {
        m_shapeHolds = false;
        return oqa::eNotMatched;
    }
    bool Walk(IExpression* e) noexcept {
        if (!e)
            return false;
        const oqa::ExpressionDepthGuard level(m_depth);
        return !level.TooDeep() && e->Apply(this) == oqa::sOk;
    }
    template <class BinaryExpression>
    oqa::result_t Binary(BinaryExpression* e, bool orFamily) noexcept {
        if (orFamily != m_orFamily)
            return Refuse();
        oqa::Ptr<IExpression> left;
        oqa::Ptr<IExpression> right;
        // The left side is walked completely before the right one is fetched, so the values are
        // collected in evaluation order.
        if (e->GetLeftExpression(left.Ref()) != oqa::sOk || !Walk(left.Get()) ||
            e->GetRightExpression(right.Ref()) != oqa::sOk || !Walk(right.Get()))
            return Refuse();
        return oqa::sOk;
    }
    template <class NaryExpression>
    oqa::result_t Nary(NaryExpression* e, bool orFamily) noexcept try {
        if (orFamily != m_orFamily)
            return Refuse();
        std::vector<oqa::Ptr<IExpression>> operands;
        if (e->GetExpressions(&operands) != oqa::sOk)
            return Refuse();
        // An empty operand list is accepted and adds no value; the minimum of two tests in Probe
        // rejects a chain made only of such nodes.
        for (const auto& operand : operands) {
            if (!Walk(operand.Get()))
                return Refuse();
        }
        return oqa::sOk;
    } catch (...) {
        return Refuse();
    }

    const bool m_orFamily;
    bool m_shapeHolds = true;
    // Counts the levels of the probe's own walk, apart from the depth the visitor has reached.
    std::size_t m_depth = 0;
    std::optional<FieldId> m_field;
    std::vector<std::uint32_t> m_values;
};

}  // namespace

namespace {

// Too many levels are refused as matching refuses them.
[[noreturn]] void RefuseDepth() {
    OQA_THROW_CODE_MSG(oqa::eOutOfRange, "Expression nested too deeply");
}

}  // namespace

// `keepWhenFails` limits how many tests a failing rule reports; a rule that holds reports all the
// tests that counted. The caller must keep the expression alive during the call, since leaves
// point into it.
RuleOutcome ExplainVisitor::Evaluate(IExpression* expression, std::size_t keepWhenFails) {
    // Leftovers of an earlier evaluation that threw must not turn up in the paths or errors of
    // this one.
    m_steps.clear();
    m_failure = nullptr;
    Outcome outcome = Operand(expression, nullptr, 0);
    // Package order: by the operand positions from the root.
    std::stable_sort(outcome.tests.begin(), outcome.tests.end(),
                     [](const PlacedTest& a, const PlacedTest& b) {
                         // Only positions are compared, not names. For a binary And the left
                         // operand has position 2 and the right one 1, so the right operand's
                         // tests come first although the left one was evaluated first.
                         return std::lexicographical_compare(
                             a.steps.begin(), a.steps.end(), b.steps.begin(), b.steps.end(),
                             [](const auto& x, const auto& y) { return x.second < y.second; });
                     });
    // Cut after sorting, so a failing rule with a limit of 1 keeps the first test in package
    // order, not the first one evaluated. A limit of 0 keeps none.
    const std::size_t kept =
        outcome.holds ? outcome.tests.size() : std::min(keepWhenFails, outcome.tests.size());
    RuleOutcome rule{outcome.holds, {}};
    for (std::size_t i = 0; i < kept; ++i)
        rule.tests.push_back(Finished(outcome.tests[i]));
    return rule;
}

ExplainedTest ExplainVisitor::Finished(const PlacedTest& placed) const {
    const Leaf& leaf = placed.leaf;
    ExplainedTest test;
    test.holds = leaf.holds;
    test.negated = leaf.negated;
    switch (leaf.kind) {
        case LeafKind::String: {
            test = MakeTest(FieldName(ValueKind::String, leaf.field), OperationName(leaf.operation),
                            ValueKind::String, {{}}, m_record.StringField(leaf.field), leaf.holds);
            // The leaf holds only the expression pointer, so the value is fetched here, for kept
            // tests alone. It is written into the single empty string that MakeTest was given.
            OQA_CHECK(leaf.string->GetValue(&test.values.front()));
            break;
        }
        case LeafKind::Version: {
            VersionValue value;
            OQA_CHECK(leaf.version->GetValue(&value));
            test = MakeTest(FieldName(ValueKind::Version, leaf.field),
                            OperationName(leaf.operation), ValueKind::Version, {value.text},
                            m_record.VersionField(leaf.field).text, leaf.holds);
            break;
        }
        case LeafKind::Number:
            test = MakeTest(FieldName(ValueKind::Number, leaf.field),
                            NumberOperationName(leaf.operation), ValueKind::Number,
                            {Decimal(leaf.number)}, Decimal(m_record.NumberField(leaf.field)),
                            leaf.holds);
            break;
        case LeafKind::NumberList:
            test = MakeTest(FieldName(ValueKind::Number, leaf.field), leaf.listOperation,
                            ValueKind::Number, {}, Decimal(m_record.NumberField(leaf.field)),
                            leaf.holds);
            // The numbers were sorted as numbers before this point, so 9 comes before 10; sorting
            // the texts would reverse them.
            for (const std::uint32_t member : leaf.numbers)
                test.values.push_back(Decimal(member));
            break;
        case LeafKind::List:
            test = MakeTest(FieldName(ValueKind::String, leaf.field), leaf.listOperation,
                            ValueKind::String, {}, m_record.StringField(leaf.field), leaf.holds);
            if (leaf.inList)
                OQA_CHECK(leaf.inList->GetValues(&test.values));
            else
                OQA_CHECK(leaf.notInList->GetValues(&test.values));
            // Sorted so that the reported order does not depend on the order in which the list
            // returns its values.
            std::sort(test.values.begin(), test.values.end());
            break;
        case LeafKind::Category: {
            std::u16string listed;
            for (const CategoryId& id : m_record.CategoryIds())
                listed += (listed.empty() ? u"" : u", ") + Ascii(FormatCategoryId(id));
            test = MakeTest("Category.Id", "Listed", ValueKind::String, {}, listed, leaf.holds);
            // The category is read here even when matching did not need it (no listed ids);
            // a failure then only leaves the value out.
            oqa::Ptr<ICategory> category;
            CategoryId id;
            // Neither failure is thrown: the test is then reported without a value, and its
            // result, decided earlier, stands.
            if (leaf.category->GetCategory(category.Ref()) == oqa::sOk && category &&
                category->GetId(&id) == oqa::sOk)
                test.values.push_back(Ascii(FormatCategoryId(id)));
            break;
        }
        case LeafKind::Flag:
            test = MakeTest("File.Flag", "Set", ValueKind::Number, {},
                            m_record.FileFlag() ? u"1" : u"0", leaf.holds);
            break;
    }
    // Set after the switch because each case replaces the whole test with a new one from MakeTest.
    test.negated = leaf.negated;
    for (const auto& [name, position] : placed.steps) {
        test.path += name;
        // Position 0 marks a step without siblings, as under Not, and gets no brackets. An In test
        // under a Not that is the left operand of an And reads "And[2] > Not > In".
        if (position != 0)
            test.path += "[" + std::to_string(position) + "]";
        test.path += " > ";
    }
    test.path += test.operation;
    return test;
}

template <class Body>
oqa::result_t ExplainVisitor::Guard(Body&& body) noexcept {
    try {
        body();
        return oqa::sOk;
    } catch (...) {
        // The original exception is stored because the result code alone would lose its details.
        // Operand picks it up one level higher, and the Guard of the parent node stores it again,
        // until it leaves Evaluate.
        m_failure = std::current_exception();
        return oqa::ResultFromCurrentException(nullptr);
    }
}

ExplainVisitor::Outcome ExplainVisitor::Operand(IExpression* operand, const char* step,
                                                std::uint32_t place) {
    if (!operand)
        OQA_THROW_CODE_MSG(oqa::eNotInitialized, "Missing operand");
    // The root is called without a step, so paths begin with the first logical node's name.
    if (step)
        m_steps.emplace_back(step, place);
    const oqa::result_t result = operand->Apply(this);
    // Removed before the result is examined, so that a failed operand does not leave its step
    // behind.
    if (step)
        m_steps.pop_back();
    if (result != oqa::sOk) {
        // The stored exception is cleared as it is thrown, so a later failure that comes as a bare
        // result code is not reported with an old exception.
        if (m_failure)
            std::rethrow_exception(std::exchange(m_failure, nullptr));
        OQA_CHECK(result);
    }
    // The outcome is moved out, so the next operand can overwrite the member without disturbing
    // this result.
    return std::move(m_outcome);
}

void ExplainVisitor::Decided(Leaf leaf) {
    m_outcome.holds = leaf.holds;
    // m_outcome may still hold tests from elsewhere in the walk; a leaf's outcome consists of
    // exactly its own test.
    m_outcome.tests.clear();
    // The current steps are copied, because the stack changes as the walk goes on.
    m_outcome.tests.push_back({m_steps, std::move(leaf)});
}

oqa::result_t ExplainVisitor::VisitStringOperation(IStringOperationExpression* e) noexcept {
    return Guard([&] {
        EnumHolder field;
        EnumHolder operation;
        std::u16string value;
        ThrowIfFailed(e->GetField(&field));
        ThrowIfFailed(e->GetOperation(&operation));
        ThrowIfFailed(e->GetValue(&value));
        const std::u16string& text = m_record.StringField(ReadHolder(field));
        // The leaf keeps a plain pointer to the expression, which Finished uses later to read the
        // value.
        Leaf leaf{.kind = LeafKind::String,
                  .field = ReadHolder(field),
                  .operation = ReadHolder(operation),
                  .string = e};
        leaf.holds = EvaluateStringOperation(leaf.operation, text, value);
        Decided(std::move(leaf));
    });
}

oqa::result_t ExplainVisitor::VisitVersionOperation(IVersionOperationExpression* e) noexcept {
    return Guard([&] {
        EnumHolder field;
        EnumHolder operation;
        VersionValue value;
        ThrowIfFailed(e->GetField(&field));
        ThrowIfFailed(e->GetOperation(&operation));
        ThrowIfFailed(e->GetValue(&value));
        const VersionValue& version = m_record.VersionField(ReadHolder(field));
        Leaf leaf{.kind = LeafKind::Version,
                  .field = ReadHolder(field),
                  .operation = ReadHolder(operation),
                  .version = e};
        leaf.holds = EvaluateVersionOperation(leaf.operation, version, value);
        Decided(std::move(leaf));
    });
}

oqa::result_t ExplainVisitor::VisitNumberOperation(INumberOperationExpression* e) noexcept {
    return Guard([&] {
        EnumHolder field;
        EnumHolder operation;
        std::uint32_t value = 0;
        ThrowIfFailed(e->GetField(&field));
        ThrowIfFailed(e->GetOperation(&operation));
        ThrowIfFailed(e->GetValue(&value));
        const std::uint32_t number = m_record.NumberField(ReadHolder(field));
        // Unlike the string and version leaves, this one carries its value, so Finished does not
        // have to read the expression again.
        Leaf leaf{.kind = LeafKind::Number,
                  .field = ReadHolder(field),
                  .operation = ReadHolder(operation),
                  .number = value};
        leaf.holds = EvaluateNumberOperation(leaf.operation, number, value);
        Decided(std::move(leaf));
    });
}

// Evaluates a whole chain as one membership test and returns true when it has done so; on false
// m_outcome is untouched and the caller evaluates the node normally. A file number 3 against
// Or(Equal 5, Equal 3, Equal 5) becomes an "In" test on the values 3 and 5, and it holds.
bool ExplainVisitor::NumberList(IExpression* e, bool orFamily) {
    NumberListProbe probe(orFamily);
    if (!probe.Probe(e))
        return false;
    Leaf leaf{.kind = LeafKind::NumberList,
              .field = probe.Field(),
              .listOperation = orFamily ? "In" : "NotIn",
              .numbers = probe.Values()};
    const std::uint32_t number = m_record.NumberField(probe.Field());
    const bool member =
        std::find(leaf.numbers.begin(), leaf.numbers.end(), number) != leaf.numbers.end();
    leaf.holds = orFamily ? member : !member;
    // Sorted first because unique removes only neighbouring duplicates.
    std::sort(leaf.numbers.begin(), leaf.numbers.end());
    leaf.numbers.erase(std::unique(leaf.numbers.begin(), leaf.numbers.end()), leaf.numbers.end());
    Decided(std::move(leaf));
    return true;
}

// Operands stand last first: the one at index i of n was written at position n - i.
template <class BinaryExpression>
void ExplainVisitor::VisitBinaryNode(BinaryExpression* e, const char* name, bool stopAt) {
    // Covers the recursion below this node, since the operands are visited while `level` is in
    // scope.
    const oqa::ExpressionDepthGuard level(m_depth);
    if (level.TooDeep())
        RefuseDepth();
    // `stopAt` also names the family: Or stops at true and And at false. When the node as a whole
    // is no list, nodes further down are tried in their turn, so a number chain beside a string
    // test still becomes one list.
    if (NumberList(e, stopAt))
        return;
    oqa::Ptr<IExpression> left;
    OQA_CHECK(e->GetLeftExpression(left.Ref()));
    Outcome first = Operand(left.Get(), name, 2);
    // The left operand settles the result, so the right one is not fetched and the left tests
    // alone explain it.
    if (first.holds == stopAt) {
        m_outcome = std::move(first);
        return;
    }
    oqa::Ptr<IExpression> right;
    OQA_CHECK(e->GetRightExpression(right.Ref()));
    // For an And whose left side holds, a right side that holds gives the tests of both, while one
    // that fails gives only its own, because the left side did not cause the failure.
    Outcome second = Operand(right.Get(), name, 1);
    // The right operand decides; when it agrees with the left one's "go on" value both
    // counted.
    if (second.holds != stopAt)
        second.tests.insert(second.tests.begin(), first.tests.begin(), first.tests.end());
    m_outcome = std::move(second);
}

template <class NaryExpression>
void ExplainVisitor::VisitNaryNode(NaryExpression* e, const char* name, bool stopAt) {
    const oqa::ExpressionDepthGuard level(m_depth);
    if (level.TooDeep())
        RefuseDepth();
    if (NumberList(e, stopAt))
        return;
    std::vector<oqa::Ptr<IExpression>> operands;
    OQA_CHECK(e->GetExpressions(&operands));
    Outcome all;
    // The result when no operand stops the loop. With no operands at all, AndN holds and OrN does
    // not, in both cases without tests.
    all.holds = !stopAt;
    const std::size_t count = operands.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Of three operands, index 0 gets position 3 and index 2 gets position 1.
        const auto place = static_cast<std::uint32_t>(count - i);
        Outcome operand = Operand(operands[i].Get(), name, place);
        // Tests gathered from earlier operands are discarded here, as they did not decide the
        // result.
        if (operand.holds == stopAt) {
            m_outcome = std::move(operand);
            return;
        }
        all.tests.insert(all.tests.end(), operand.tests.begin(), operand.tests.end());
    }
    m_outcome = std::move(all);
}

oqa::result_t ExplainVisitor::VisitAnd(IAndExpression* e) noexcept {
    return Guard([&] { VisitBinaryNode(e, "And", false); });
}

oqa::result_t ExplainVisitor::VisitOr(IOrExpression* e) noexcept {
    return Guard([&] { VisitBinaryNode(e, "Or", true); });
}

oqa::result_t ExplainVisitor::VisitAndN(IAndNExpression* e) noexcept {
    return Guard([&] { VisitNaryNode(e, "AndN", false); });
}

oqa::result_t ExplainVisitor::VisitOrN(IOrNExpression* e) noexcept {
    return Guard([&] { VisitNaryNode(e, "OrN", true); });
}

oqa::result_t ExplainVisitor::VisitNot(INotExpression* e) noexcept {
    return Guard([&] {
        const oqa::ExpressionDepthGuard level(m_depth);
        if (level.TooDeep())
            RefuseDepth();
        oqa::Ptr<IExpression> operand;
        OQA_CHECK(e->GetExpression(operand.Ref()));
        // A single operand needs no position, so 0 is passed and the path shows just "Not".
        Outcome outcome = Operand(operand.Get(), "Not", 0);
        outcome.holds = !outcome.holds;
        // Only the mark is flipped; the leaf's own result stays as evaluated. For number 7,
        // Not(Equal 5) holds, with a test that does not hold and is marked negated. A second Not
        // clears the mark again.
        for (PlacedTest& placed : outcome.tests)
            placed.leaf.negated = !placed.leaf.negated;
        m_outcome = std::move(outcome);
    });
}

oqa::result_t ExplainVisitor::VisitCategory(ICategoryExpression* e) noexcept {
    return Guard([&] {
        // As in matching, the expression's category is read only when the file lists ids.
        std::optional<CategoryId> expressionId;
        // A file without listed ids never enters the loop, so the test fails without touching the
        // category, and an unreadable category raises no error then.
        bool holds = false;
        for (const CategoryId& id : m_record.CategoryIds()) {
            if (!expressionId) {
                oqa::Ptr<ICategory> category;
                OQA_CHECK(e->GetCategory(category.Ref()));
                if (!category)
                    OQA_THROW_CODE(oqa::eNotInitialized);
                CategoryId read;
                OQA_CHECK(category->GetId(&read));
                // Kept for the remaining ids, so the category is read at most once per visit.
                expressionId = read;
            }
            if (id == *expressionId) {
                holds = true;
                break;
            }
        }
        Decided(Leaf{.kind = LeafKind::Category, .holds = holds, .category = e});
    });
}

oqa::result_t ExplainVisitor::VisitFileFlag(IFileFlagExpression*) noexcept {
    return Guard([&] { Decided(Leaf{.kind = LeafKind::Flag, .holds = m_record.FileFlag()}); });
}

template <class ListExpression>
void ExplainVisitor::VisitListNode(ListExpression* e, const char* operation,
                                   oqa::result_t matchingAnswer) {
    // `matchingAnswer` is the code from Contains that means the test holds: sOk for an In list and
    // sFalse for a NotIn list.
    EnumHolder field;
    OQA_CHECK(e->GetField(&field));
    oqa::Ptr<ListExpression> list;
    OQA_CHECK(e->QueryInterface(ListExpression::Id, list.RefVoid()));
    const std::u16string& text = m_record.StringField(ReadHolder(field));
    const oqa::result_t membership = list->Contains(text);
    // A failed lookup must throw here; otherwise the comparison below would count it as a test
    // that does not hold.
    ThrowIfFailed(membership);
    Leaf leaf{.kind = LeafKind::List,
              .holds = membership == matchingAnswer,
              .field = ReadHolder(field),
              .listOperation = operation};
    // The list lives as long as `e`, which the rule's tree holds.
    if constexpr (std::is_same_v<ListExpression, IInListExpression>)
        leaf.inList = list.Get();
    else
        leaf.notInList = list.Get();
    Decided(std::move(leaf));
}

oqa::result_t ExplainVisitor::VisitInList(IInListExpression* e) noexcept {
    return Guard([&] { VisitListNode(e, "In", oqa::sOk); });
}

oqa::result_t ExplainVisitor::VisitNotInList(INotInListExpression* e) noexcept {
    return Guard([&] { VisitListNode(e, "NotIn", oqa::sFalse); });
}

}  // namespace fc::detail

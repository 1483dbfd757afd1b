#pragma once
// ExplainVisitor: evaluates one rule's expression tree against a file as the match
// visitor does (the same comparisons, operands in the same order, the same
// short-circuits) and keeps, beside the outcome, the tests that decided it:
//   - a test: itself;
//   - And, AndN: when true every operand's tests, when false the tests of the operand
//     that stopped it;
//   - Or, OrN: when true the tests of the operand that decided, when false every
//     operand's;
//   - Not: its operand's, marked negated.
// A chain of number tests that the package reader builds for a number In or NotIn list is
// reported as one list test (see include/fc/file_categorizer_explain.h for the paths and
// value texts).
//
//   ExplainVisitor visitor(record);
//   const RuleOutcome outcome = visitor.Evaluate(expression);   // throws on failure
//
// Failures are those of matching: an unknown field id or operation code, a failed getter
// (its code), a null operand (0x8000006B), a tree deeper than oqa::kMaxExpressionDepth
// (0x8000005E). Evaluate rethrows the first failure unchanged. The visitor lives on the
// stack for one rule on one thread; the record is borrowed and must outlive it.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "engine/file_info/file_info_record.h"
#include "fc/expression.h"
#include "fc/file_categorizer_explain.h"
#include "oqa/object_model.h"

namespace fc::detail {

struct RuleOutcome {
    bool holds = false;
    std::vector<ExplainedTest> tests;  // the deciding tests, in package order
};

class ExplainVisitor final : public oqa::StackObject<IExpressionVisitor2> {
public:
    explicit ExplainVisitor(const FileInfoRecord& record) noexcept : m_record(record) {}

    // The tests of a rule that fails are kept up to `keepWhenFails` (in package order); a
    // rule that holds keeps all its deciding tests.
    RuleOutcome Evaluate(IExpression* expression, std::size_t keepWhenFails);

    oqa::result_t VisitStringOperation(IStringOperationExpression* e) noexcept override;
    oqa::result_t VisitVersionOperation(IVersionOperationExpression* e) noexcept override;
    oqa::result_t VisitAnd(IAndExpression* e) noexcept override;
    oqa::result_t VisitOr(IOrExpression* e) noexcept override;
    oqa::result_t VisitNot(INotExpression* e) noexcept override;
    oqa::result_t VisitCategory(ICategoryExpression* e) noexcept override;
    oqa::result_t VisitFileFlag(IFileFlagExpression* e) noexcept override;
    oqa::result_t VisitInList(IInListExpression* e) noexcept override;
    oqa::result_t VisitNotInList(INotInListExpression* e) noexcept override;
    oqa::result_t VisitNumberOperation(INumberOperationExpression* e) noexcept override;
    oqa::result_t VisitAndN(IAndNExpression* e) noexcept override;
    oqa::result_t VisitOrN(IOrNExpression* e) noexcept override;

private:
    // What a test needs to be reported, kept cheap (no texts are made) because most tests
    // evaluated end up in no explanation: the names, values and path are made only for the
    // tests that are kept (Finished).
    enum class LeafKind { String, Version, Number, NumberList, List, Category, Flag };
    struct Leaf {
        LeafKind kind = LeafKind::Flag;
        bool holds = false;
        bool negated = false;
        FieldId field = 0;
        std::uint32_t operation = 0;
        const char* listOperation = "In";  // NumberList and List: "In" or "NotIn"
        // Borrowed from the rule's tree, which outlives the evaluation.
        IStringOperationExpression* string = nullptr;
        IVersionOperationExpression* version = nullptr;
        ICategoryExpression* category = nullptr;
        IInListExpression* inList = nullptr;
        INotInListExpression* notInList = nullptr;
        std::uint32_t number = 0;
        std::vector<std::uint32_t> numbers = {};  // NumberList: the members, sorted
    };
    // A deciding test with the logical nodes above it: name and operand position (package
    // order, 0 for a node of one operand).
    struct PlacedTest {
        std::vector<std::pair<const char*, std::uint32_t>> steps;
        Leaf leaf;
    };
    struct Outcome {
        bool holds = false;
        std::vector<PlacedTest> tests;  // in evaluation order
    };

    // Runs one visit body, turning what it throws into a stored failure and a code.
    template <class Body>
    oqa::result_t Guard(Body&& body) noexcept;
    // Applies an operand under the logical node `step` (at package position `place`, 0 for
    // a node of one operand; no step at the root) and returns its outcome.
    Outcome Operand(IExpression* operand, const char* step, std::uint32_t place);
    // A test's outcome under the current path.
    void Decided(Leaf leaf);
    ExplainedTest Finished(const PlacedTest& placed) const;

    template <class BinaryExpression>
    void VisitBinaryNode(BinaryExpression* e, const char* name, bool stopAt);
    template <class NaryExpression>
    void VisitNaryNode(NaryExpression* e, const char* name, bool stopAt);
    template <class ListExpression>
    void VisitListNode(ListExpression* e, const char* operation, oqa::result_t matchingAnswer);
    // A number list written as In (Or family) or NotIn: true when `e` was one and its
    // outcome is now set.
    bool NumberList(IExpression* e, bool orFamily);

    const FileInfoRecord& m_record;
    std::vector<std::pair<const char*, std::uint32_t>> m_steps;
    std::size_t m_depth = 0;
    Outcome m_outcome;
    std::exception_ptr m_failure;
};

}  // namespace fc::detail

#pragma once
// MatchVisitor: decides whether an expression tree holds for one file. Apply an
// expression with the visitor; on 0 the visitor's Result() tells whether it matched, on a
// failure code Result() means nothing.
//
//   const fc::FileInfoRecord record(fileInfo);
//   auto visitor = oqa::MakeObject<fc::MatchVisitor>(tracer, record);
//   OQA_CHECK(expression->Apply(visitor.Get()));
//   const bool matched = visitor->Result();
//
// The visitor reads the record it was given (borrowed; it must outlive the visitor) and
// compares it against the expressions, whose texts are expected to be case-folded like
// the record's. And, Or, AndN and OrN stop at the first operand that decides, in operand
// order. A failed getter or nested Apply is traced as a failed check (level 300) at every
// logical level it passes and its code returned; an unknown operation code or field id,
// an uninitialized holder or a failure while reading a category is converted to its
// result code with the exception's description traced. Trees nested deeper than
// oqa::kMaxExpressionDepth logical levels are refused with 0x8000005E ("Out of range")
// instead of exhausting the stack.
//
// One visitor belongs to one match request on one thread. It reads expressions only through
// their public getters, so it works on any implementation of them.
// Reference counted; answers IExpressionVisitor's id 0x98A5F503.

#include <cstddef>

#include "engine/file_info/file_info_record.h"
#include "fc/expression.h"
#include "framework/object_model.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"

namespace fc {

class MatchVisitor final : public oqa::Object<MatchVisitor, IExpressionVisitor2> {
public:
    // `tracer` (may be null) receives the failure traces; the visitor keeps a reference.
    MatchVisitor(oqa::ITracer* tracer, const FileInfoRecord& record);

    // The outcome of the most recent successful Apply; false before the first.
    bool Result() const noexcept { return m_result; }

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
    // And and Or: `stopAt` is the left result that decides without the right operand.
    template <class BinaryExpression>
    oqa::result_t VisitBinary(BinaryExpression* e, bool stopAt) noexcept;
    // AndN and OrN: the operands run while the result differs from `stopAt`.
    template <class NaryExpression>
    oqa::result_t VisitNary(NaryExpression* e, bool stopAt) noexcept;
    // In and NotIn: the list's Contains answer (0 member, 1 not) that makes the result true.
    template <class ListExpression>
    oqa::result_t VisitList(ListExpression* e, oqa::result_t matchingAnswer) noexcept;

    // Apply of a child, a null child failing with 0x8000006B ("Not initialized").
    oqa::result_t ApplyChild(IExpression* child) noexcept;
    oqa::result_t RefuseDepth() noexcept;

    oqa::Ptr<oqa::ITracer> m_tracer;
    const FileInfoRecord* m_record;
    bool m_result = false;
    // Logical levels entered and not yet left.
    std::size_t m_depth = 0;
};

}  // namespace fc

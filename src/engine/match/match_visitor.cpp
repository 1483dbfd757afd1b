/*
 * Evaluates an expression tree against one file's record: a node's Apply calls back into the
 * visitor, which leaves the outcome in m_result. Leaves compare a field, the categories or the
 * flag of the record; logical nodes apply their children through ApplyChild and read m_result as
 * soon as a child returns, before another child overwrites it. The return code travels apart from
 * the outcome, and a failure leaves through every enclosing level at once. Nested calls share
 * m_depth, which bounds the recursion.
 */
#include "engine/match/match_visitor.h"

#include <string>
#include <vector>

#include "engine/match/operation_evaluation.h"
#include "fc/category.h"
#include "oqa/check.h"
#include "oqa/errors.h"
#include "oqa/limits.h"
#include "oqa/trace.h"
#include "rules/enum_holder.h"

namespace fc {

MatchVisitor::MatchVisitor(oqa::ITracer* tracer, const FileInfoRecord& record)
    : m_tracer(tracer), m_record(&record) {}

oqa::result_t MatchVisitor::ApplyChild(IExpression* child) noexcept {
    return child ? child->Apply(this) : oqa::eNotInitialized;
}

// The code returned here passes up through the enclosing logical nodes like any other child
// failure, so a tree that is too deep gives no answer rather than one from its upper part.
oqa::result_t MatchVisitor::RefuseDepth() noexcept {
    oqa::TraceRecord(m_tracer.Get(), oqa::trace_level::Error)
        << "Match visitor -> Expression nested deeper than "
        << static_cast<std::uint64_t>(oqa::kMaxExpressionDepth) << " levels";
    return oqa::eOutOfRange;
}

// The function is noexcept, so its whole body is a try block: an exception, from reading a holder
// for example, becomes a result code in the closing handler instead of ending the process.
oqa::result_t MatchVisitor::VisitStringOperation(IStringOperationExpression* e) noexcept try {
    EnumHolder field;
    EnumHolder operation;
    std::u16string value;
    OQA_RETURN_IF_NOT_OK(m_tracer.Get(), e->GetField(&field), "e->GetField(field)");
    OQA_RETURN_IF_NOT_OK(m_tracer.Get(), e->GetOperation(&operation), "e->GetOperation(operation)");
    OQA_RETURN_IF_NOT_OK(m_tracer.Get(), e->GetValue(&value), "e->GetValue(value)");
    const std::u16string& text = m_record->StringField(ReadHolder(field));
    // The record's value goes before the rule's, here as in the version and number operations. The
    // order matters: in a Like operation one side is the text and the other the pattern.
    m_result = EvaluateStringOperation(ReadHolder(operation), text, value);
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

oqa::result_t MatchVisitor::VisitVersionOperation(IVersionOperationExpression* e) noexcept try {
    EnumHolder field;
    EnumHolder operation;
    VersionValue value;
    OQA_RETURN_IF_NOT_OK(m_tracer.Get(), e->GetField(&field), "e->GetField(field)");
    OQA_RETURN_IF_NOT_OK(m_tracer.Get(), e->GetOperation(&operation), "e->GetOperation(operation)");
    OQA_RETURN_IF_NOT_OK(m_tracer.Get(), e->GetValue(&value), "e->GetValue(value)");
    const VersionValue& version = m_record->VersionField(ReadHolder(field));
    m_result = EvaluateVersionOperation(ReadHolder(operation), version, value);
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

template <class BinaryExpression>
oqa::result_t MatchVisitor::VisitBinary(BinaryExpression* e, bool stopAt) noexcept try {
    // The guard has to live until the children have returned, because their own visits count on
    // from m_depth. Leaves take no guard, since they apply no children.
    const oqa::ExpressionDepthGuard level(m_depth);
    if (level.TooDeep())
        return RefuseDepth();
    oqa::Ptr<IExpression> left;
    OQA_RETURN_IF_NOT_OK(m_tracer.Get(), e->GetLeftExpression(left.Ref()),
                         "e->GetLeftExpression(left.Ref())");
    OQA_RETURN_IF_NOT_OK(m_tracer.Get(), ApplyChild(left.Get()), "left->Apply(this)");
    // The left child has just written m_result, so on a stop the answer is already in place and
    // the right operand is not even fetched. Otherwise the right result is the answer as it
    // stands: true And x is x, and false Or x is x.
    if (m_result == stopAt)
        return oqa::sOk;
    oqa::Ptr<IExpression> right;
    OQA_RETURN_IF_NOT_OK(m_tracer.Get(), e->GetRightExpression(right.Ref()),
                         "e->GetRightExpression(right.Ref())");
    OQA_RETURN_IF_NOT_OK(m_tracer.Get(), ApplyChild(right.Get()), "right->Apply(this)");
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

oqa::result_t MatchVisitor::VisitAnd(IAndExpression* e) noexcept {
    return VisitBinary(e, /*stopAt=*/false);
}

oqa::result_t MatchVisitor::VisitOr(IOrExpression* e) noexcept {
    return VisitBinary(e, /*stopAt=*/true);
}

oqa::result_t MatchVisitor::VisitNot(INotExpression* e) noexcept try {
    const oqa::ExpressionDepthGuard level(m_depth);
    if (level.TooDeep())
        return RefuseDepth();
    oqa::Ptr<IExpression> expr;
    OQA_RETURN_IF_NOT_OK(m_tracer.Get(), e->GetExpression(expr.Ref()),
                         "e->GetExpression(expr.Ref())");
    OQA_RETURN_IF_NOT_OK(m_tracer.Get(), ApplyChild(expr.Get()), "expr->Apply(this)");
    // Reached only when the child succeeded; a failed child has returned above, so a leftover
    // result is never inverted into a match.
    m_result = !m_result;
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

template <class NaryExpression>
oqa::result_t MatchVisitor::VisitNary(NaryExpression* e, bool stopAt) noexcept try {
    const oqa::ExpressionDepthGuard level(m_depth);
    if (level.TooDeep())
        return RefuseDepth();
    std::vector<oqa::Ptr<IExpression>> expressions;
    OQA_RETURN_IF_NOT_OK(m_tracer.Get(), e->GetExpressions(&expressions),
                         "e->GetExpressions(expressions)");
    // This start value is also the answer for an empty list: true for AndN, false for OrN. It
    // differs from stopAt, so the loop below runs until an operand turns m_result into stopAt. For
    // OrN over false, true, x it goes false, false, true, and x is not applied.
    m_result = !stopAt;
    for (std::size_t i = 0; i < expressions.size() && m_result != stopAt; ++i)
        OQA_RETURN_IF_NOT_OK(m_tracer.Get(), ApplyChild(expressions[i].Get()),
                             "expressions[i]->Apply(this)");
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

oqa::result_t MatchVisitor::VisitAndN(IAndNExpression* e) noexcept {
    return VisitNary(e, /*stopAt=*/false);
}

oqa::result_t MatchVisitor::VisitOrN(IOrNExpression* e) noexcept {
    return VisitNary(e, /*stopAt=*/true);
}

oqa::result_t MatchVisitor::VisitCategory(ICategoryExpression* e) noexcept try {
    // The expression's category is read only when there is an id to compare it with, and
    // then once: expressions are immutable.
    bool haveExpressionId = false;
    CategoryId expressionId;
    // A record without categories skips the loop and gives false without calling the expression,
    // so a broken category getter goes unnoticed there.
    for (const CategoryId& id : m_record->CategoryIds()) {
        if (!haveExpressionId) {
            oqa::Ptr<ICategory> category;
            OQA_CHECK(e->GetCategory(category.Ref()));
            // A getter can report success and still leave the pointer null. The throw ends in this
            // function's handler, which returns the code.
            if (!category)
                OQA_THROW_CODE(oqa::eNotInitialized);
            OQA_CHECK(category->GetId(&expressionId));
            haveExpressionId = true;
        }
        if (id == expressionId) {
            m_result = true;
            return oqa::sOk;
        }
    }
    m_result = false;
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

oqa::result_t MatchVisitor::VisitFileFlag(IFileFlagExpression*) noexcept {
    // The record alone decides; nothing is read from the expression, which is why its parameter
    // has no name.
    m_result = m_record->FileFlag();
    return oqa::sOk;
}

template <class ListExpression>
oqa::result_t MatchVisitor::VisitList(ListExpression* e, oqa::result_t matchingAnswer) noexcept
    try {
    EnumHolder field;
    OQA_RETURN_IF_NOT_OK(m_tracer.Get(), e->GetField(&field), "e->GetField(field)");
    oqa::Ptr<ListExpression> expression;
    // The list is reached through the interface requested by its id, so an object that does not
    // answer to that id fails here, before any lookup.
    OQA_RETURN_IF_NOT_OK(m_tracer.Get(),
                         e->QueryInterface(ListExpression::Id, expression.RefVoid()),
                         "oqa::query_interface_cast(e, expression.Ref())");
    const std::u16string& text = m_record->StringField(ReadHolder(field));
    const oqa::result_t membership = expression->Contains(text);
    // Failures are singled out first because sFalse, the answer for a text not in the list, is a
    // success that has to reach the comparison below.
    if (OQA_FAILED(membership))
        OQA_RETURN_IF_NOT_OK(m_tracer.Get(), membership, "expression->Contains(text)");
    // For a text that is absent, Contains gives sFalse: In compares it with sOk and yields false,
    // NotIn compares it with sFalse and yields true. A failed lookup has already returned, so it
    // cannot pass for "not in the list".
    m_result = membership == matchingAnswer;
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

oqa::result_t MatchVisitor::VisitInList(IInListExpression* e) noexcept {
    return VisitList(e, oqa::sOk);
}

oqa::result_t MatchVisitor::VisitNotInList(INotInListExpression* e) noexcept {
    return VisitList(e, oqa::sFalse);
}

oqa::result_t MatchVisitor::VisitNumberOperation(INumberOperationExpression* e) noexcept try {
    EnumHolder field;
    EnumHolder operation;
    std::uint32_t value = 0;
    OQA_RETURN_IF_NOT_OK(m_tracer.Get(), e->GetField(&field), "e->GetField(field)");
    OQA_RETURN_IF_NOT_OK(m_tracer.Get(), e->GetOperation(&operation), "e->GetOperation(operation)");
    OQA_RETURN_IF_NOT_OK(m_tracer.Get(), e->GetValue(&value), "e->GetValue(value)");
    const std::uint32_t number = m_record->NumberField(ReadHolder(field));
    m_result = EvaluateNumberOperation(ReadHolder(operation), number, value);
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

}  // namespace fc

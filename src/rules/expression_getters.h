#pragma once
// Getter bodies shared by the heap and the arena forms of rules and expressions: both hold
// their children as borrowed pointers and hand out new references the same way.

#include <span>
#include <utility>
#include <vector>

#include "fc/expression.h"
#include "framework/errors.h"

namespace fc::detail {

// One new reference to each operand, in order; 0x80000046 for a null out-parameter.
inline oqa::result_t CopyOperands(std::span<IExpression* const> operands,
                                  std::vector<oqa::Ptr<IExpression>>* out) noexcept try {
    if (!out)
        return oqa::eInvalidArgument;
    std::vector<oqa::Ptr<IExpression>> copy;
    copy.reserve(operands.size());
    for (IExpression* operand : operands)
        copy.emplace_back(operand);
    *out = std::move(copy);
    return oqa::sOk;
}
OQA_CATCH_RETURN(nullptr)

// One new reference to a held expression (a rule's, or an operand), as IExpression;
// 0x8000006B when none is held, 0x80000001 when it does not answer IExpression.
inline oqa::result_t HandOutExpression(IExpression* expression, IExpression** out) noexcept {
    if (!out)
        return oqa::eInvalidArgument;
    if (!expression)
        return oqa::eNotInitialized;
    return expression->QueryInterface(IExpression::Id, reinterpret_cast<void**>(out));
}

}  // namespace fc::detail

#pragma once
// Choosing and building the expression of one rule operation on one field.

#include <cstddef>
#include <optional>
#include <string_view>

#include "fc/expression.h"
#include "oqa/ptr.h"
#include "rules/fields.h"
#include "values/value_parsing.h"

namespace fc {

// What an (operation, field) pair becomes.
enum class ExpressionShape {
    StringOperation,   // code 0..5
    VersionOperation,  // code 0..9
    NumberOperation,   // one NumberOperation
    StringInList,
    StringNotInList,
    NumberInList,     // left-deep Or chain of NumberOperation::Equal
    NumberNotInList,  // left-deep And chain of NumberOperation::NotEqual
};

struct ExpressionPlan {
    ExpressionShape shape;
    FieldId field;
    std::uint32_t operation;  // OperationCode or NumberOperation, by shape
};

// Decides before any value is read. A refused pair throws ResultCodeException 0x80000040
// (no message), a single-value string operation other than Equal and NotEqual on an
// equal-only field with the message "String operation incompatible with 'Equal Only'
// field".
ExpressionPlan PlanExpression(const OperationDescriptor& operation, const FieldDescriptor& field);

// Builds the planned expression from the "value" text and, for lists, the optional
// "delimiter" text. Throws the value conversions' exceptions (bad UTF-8 in a string:
// CheckResultFailedException 0x80000046) and a failed check for a failing factory call.
// A number list whose chain would be deeper than oqa::kMaxExpressionDepth is refused with
// ResultCodeException 0x80000040 before anything is built. `chainDepth`, when given,
// receives the levels of logical nodes built (0 but for number lists), for the reader's
// depth count.
oqa::Ptr<IExpression> BuildExpression(IExpressionFactory& factory, const ExpressionPlan& plan,
                                      std::string_view value,
                                      std::optional<std::string_view> delimiter,
                                      const AliasLookup& aliases,
                                      std::size_t* chainDepth = nullptr);

}  // namespace fc

/*
 * Turns a rule operation on a field into an expression in two steps. PlanExpression picks a shape
 * from the field's kind and the operation code, refusing pairs that do not fit; BuildExpression
 * then parses the text as that shape demands and calls the expression factory. A string list
 * becomes one list expression, while a number list becomes a chain of single comparisons. The
 * plan's operation number has a meaning only together with its shape, so the two must stay paired.
 */
#include "rules/expression_builder.h"

#include <string>
#include <vector>

#include "framework/check.h"
#include "framework/exception.h"
#include "framework/limits.h"
#include "framework/text.h"

namespace fc {
namespace {

constexpr const char* kEqualOnlyMismatch = "String operation incompatible with 'Equal Only' field";

// Being noreturn lets the planning functions end in a call to this without a return value after
// it.
[[noreturn]] void Refuse() {
    OQA_THROW_CODE_MSG(oqa::eUnexpected, std::string());
}

// Relies on the order of OperationCode: whatever stands at or before EndsWith counts as a
// single-value string operation, so a new code must not be inserted there unless it is one.
bool IsSingleValueStringOperation(OperationCode code) noexcept {
    return code <= OperationCode::EndsWith;
}

ExpressionPlan PlanStringExpression(OperationCode code, FieldId field) {
    if (IsSingleValueStringOperation(code)) {
        // On an equal-only field, Equal passes and EndsWith is refused with the message. In and
        // NotIn do not come through this branch, so they are accepted on such fields too.
        if (code != OperationCode::Equal && code != OperationCode::NotEqual &&
            IsEqualOnlyField(field))
            OQA_THROW_CODE_MSG(oqa::eUnexpected, kEqualOnlyMismatch);
        return {ExpressionShape::StringOperation, field, static_cast<std::uint32_t>(code)};
    }
    // The 0 is filler: for the two string list shapes BuildExpression goes by the shape and does
    // not read the operation.
    if (code == OperationCode::In)
        return {ExpressionShape::StringInList, field, 0};
    if (code == OperationCode::NotIn)
        return {ExpressionShape::StringNotInList, field, 0};
    Refuse();
}

ExpressionPlan PlanVersionExpression(OperationCode code, FieldId field) {
    // This bound also depends on the enumerator order; the code is then passed on as it is,
    // without a mapping.
    if (code > OperationCode::LessOrEqual)
        Refuse();
    return {ExpressionShape::VersionOperation, field, static_cast<std::uint32_t>(code)};
}

// Number expressions use the numbering of NumberOperation, not that of OperationCode, so each code
// is mapped by name instead of being cast. A code not listed is refused.
ExpressionPlan PlanNumberExpression(OperationCode code, FieldId field) {
    auto single = [field](NumberOperation operation) {
        return ExpressionPlan{ExpressionShape::NumberOperation, field,
                              static_cast<std::uint32_t>(operation)};
    };
    switch (code) {
        case OperationCode::Equal:
            return single(NumberOperation::Equal);
        case OperationCode::NotEqual:
            return single(NumberOperation::NotEqual);
        case OperationCode::FlagSetAll:
            return single(NumberOperation::FlagSetAll);
        case OperationCode::FlagNotSetAll:
            return single(NumberOperation::FlagNotSetAll);
        case OperationCode::FlagSetAny:
            return single(NumberOperation::FlagSetAny);
        case OperationCode::FlagNotSetAny:
            return single(NumberOperation::FlagNotSetAny);
        case OperationCode::In:
            // The operation stored for a list is the one applied to each element; the shape
            // decides how the elements are joined.
            return {ExpressionShape::NumberInList, field,
                    static_cast<std::uint32_t>(NumberOperation::Equal)};
        case OperationCode::NotIn:
            return {ExpressionShape::NumberNotInList, field,
                    static_cast<std::uint32_t>(NumberOperation::NotEqual)};
        default:
            Refuse();
    }
}

// Each token is converted to a string of its own. One token with bad UTF-8 throws and the whole
// list is given up.
std::vector<std::u16string> WideTokens(std::string_view value, std::string_view delimiters) {
    std::vector<std::u16string> tokens;
    for (const std::string_view token : SplitValueList(value, delimiters))
        tokens.push_back(oqa::Utf8ToUtf16OrThrow(token));
    return tokens;
}

oqa::Ptr<IExpression> BuildNumberChain(IExpressionFactory& factory, const ExpressionPlan& plan,
                                       std::string_view value, std::string_view delimiters,
                                       const AliasLookup& aliases, std::size_t* chainDepth) {
    // The tokens are views, so the text behind `value` must stay in place until the loop is done.
    const std::vector<std::string_view> tokens = SplitValueList(value, delimiters);
    // Each further element adds one level to a left-deep chain; a chain the readers would
    // refuse anyway is not built (its destruction alone would recurse that deep).
    if (oqa::ExceedsExpressionDepth(tokens.size() - 1))
        OQA_THROW_CODE_MSG(oqa::eUnexpected, "Number list too long");
    const bool isOr = plan.shape == ExpressionShape::NumberInList;
    oqa::Ptr<IExpression> accumulated;
    // For an In list of 1, 2, 3 the loop gives Or(Or(=1, =2), =3), and for NotIn the same form
    // with And and not-equal. Every element is parsed on its turn, so a bad number late in the
    // list throws after earlier nodes were made; the owning pointers release those.
    for (const std::string_view token : tokens) {
        oqa::Ptr<IExpression> element;
        OQA_CHECK(factory.CreateNumberOperationExpression(
            EnumHolder(plan.operation), EnumHolder(plan.field), ParseNumberValue(token, aliases),
            element.Ref()));
        // The first element starts the chain without a logical node, so a list of one number comes
        // out as a plain comparison.
        if (!accumulated) {
            accumulated = std::move(element);
            continue;
        }
        oqa::Ptr<IExpression> combined;
        OQA_CHECK(
            isOr ? factory.CreateOrExpression(accumulated.Get(), element.Get(), combined.Ref())
                 : factory.CreateAndExpression(accumulated.Get(), element.Get(), combined.Ref()));
        // This drops the local reference to the previous chain, which from here on lives through
        // the new node that has it as left operand.
        accumulated = std::move(combined);
    }
    // Three tokens make two levels, one token makes none. This is written only once the chain is
    // complete.
    if (chainDepth)
        *chainDepth = tokens.size() - 1;
    return accumulated;
}

}  // namespace

ExpressionPlan PlanExpression(const OperationDescriptor& operation, const FieldDescriptor& field) {
    // There is no default case, so a compiler can warn when a new ValueKind is not handled; a
    // value outside the enumerators falls through to the refusal below.
    switch (field.kind) {
        case ValueKind::String:
            return PlanStringExpression(operation.code, field.id);
        case ValueKind::Version:
            return PlanVersionExpression(operation.code, field.id);
        case ValueKind::Number:
            return PlanNumberExpression(operation.code, field.id);
    }
    Refuse();
}

oqa::Ptr<IExpression> BuildExpression(IExpressionFactory& factory, const ExpressionPlan& plan,
                                      std::string_view value,
                                      std::optional<std::string_view> delimiter,
                                      const AliasLookup& aliases, std::size_t* chainDepth) {
    // Set before anything can throw, so the caller reads a defined 0 after a failure and for the
    // shapes that add no logical level.
    if (chainDepth)
        *chainDepth = 0;
    // A given delimiter text replaces the default set as a whole; it is not added to it.
    const std::string_view delimiters = delimiter.value_or(kDefaultListDelimiters);
    const EnumHolder field(plan.field);
    oqa::Ptr<IExpression> built;
    switch (plan.shape) {
        case ExpressionShape::StringOperation:
            // The text is converted while the arguments are evaluated, so bad UTF-8 throws before
            // the factory is entered. OQA_CHECK turns a failing result into an exception, so
            // `built` is not returned unset after a failed call.
            OQA_CHECK(factory.CreateStringOperationExpression(
                EnumHolder(plan.operation), field, oqa::Utf8ToUtf16OrThrow(value), built.Ref()));
            break;
        case ExpressionShape::VersionOperation:
            OQA_CHECK(factory.CreateVersionOperationExpression(EnumHolder(plan.operation), field,
                                                               ParseVersion(value), built.Ref()));
            break;
        case ExpressionShape::NumberOperation:
            OQA_CHECK(factory.CreateNumberOperationExpression(
                EnumHolder(plan.operation), field, ParseNumberValue(value, aliases), built.Ref()));
            break;
        case ExpressionShape::StringInList:
            // The temporary vector lives until the end of this full statement, which covers the
            // factory call that takes it by reference.
            OQA_CHECK(
                factory.CreateInListExpression(field, WideTokens(value, delimiters), built.Ref()));
            break;
        case ExpressionShape::StringNotInList:
            OQA_CHECK(factory.CreateNotInListExpression(field, WideTokens(value, delimiters),
                                                        built.Ref()));
            break;
        case ExpressionShape::NumberInList:
        case ExpressionShape::NumberNotInList:
            // The chain builder sets `chainDepth` itself, replacing the 0 written above.
            return BuildNumberChain(factory, plan, value, delimiters, aliases, chainDepth);
    }
    return built;
}

}  // namespace fc

/*
 * Makes a heap-form rule from an expression and a weight, passing both on without a check for null
 * here.
 */
#include "framework/object_model.h"
#include "rules/rule_objects.h"
#include "rules/shared_expressions.h"

namespace fc {

oqa::Ptr<IRule> MakeRule(IExpression* expression, std::int32_t weight) {
    return oqa::MakeObject<detail::RuleObject<detail::HeapForm>>(detail::HeapContext{}, expression,
                                                                 weight);
}

}  // namespace fc

// The inner nodes: two-operand And and Or, Not, and the n-ary AndN and OrN.

#include "framework/object_model.h"
#include "rules/expressions.h"
#include "rules/shared_expressions.h"

namespace fc {

using detail::HeapContext;
using detail::HeapForm;

// The behaviour of these nodes lives in the templates of rules/shared_expressions.h, and HeapForm
// selects their heap variant. HeapContext fills the leading constructor argument that the
// templates expect. Operand order is kept: left first, then right.
oqa::Ptr<IExpression> MakeAndExpression(IExpression* left, IExpression* right) {
    return oqa::MakeObject<detail::AndExpression<HeapForm>>(HeapContext{}, left, right);
}

oqa::Ptr<IExpression> MakeOrExpression(IExpression* left, IExpression* right) {
    return oqa::MakeObject<detail::OrExpression<HeapForm>>(HeapContext{}, left, right);
}

oqa::Ptr<IExpression> MakeNotExpression(IExpression* child) {
    return oqa::MakeObject<detail::NotExpression<HeapForm>>(HeapContext{}, child);
}

// Nothing is merged here. A child that is itself an AndN node stays a single child; flattening is
// the work of ConvertExpression.
oqa::Ptr<IAndNExpression> MakeAndNExpression(const std::vector<oqa::Ptr<IExpression>>& children) {
    return oqa::MakeObject<detail::AndNExpression<HeapForm>>(HeapContext{}, children);
}

oqa::Ptr<IOrNExpression> MakeOrNExpression(const std::vector<oqa::Ptr<IExpression>>& children) {
    return oqa::MakeObject<detail::OrNExpression<HeapForm>>(HeapContext{}, children);
}

}  // namespace fc

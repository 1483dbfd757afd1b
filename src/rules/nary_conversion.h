#pragma once
// Rewriting rules so that chains of two-operand And/Or nodes become flat n-ary nodes.

#include "fc/category.h"
#include "fc/category_factory.h"
#include "fc/expression.h"
#include "fc/rule.h"
#include "oqa/enumerator.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"

namespace fc {

// The converted tree of one rule's expression: every And, Or, AndN and OrN node becomes an
// AndN or OrN node, nested nodes of one family merged when no child belongs to the other
// family. Leaves and Not subtrees are shared, not copied. Throws a failed check on failure.
oqa::Ptr<IExpression> ConvertExpression(oqa::ITracer* tracer, IExpressionFactory2& factory,
                                        IExpression* expression);

// A new enumerator over new rules with converted expressions and the same weights. Resets
// `rules` first. A null enumerator gives null. Throws a failed check on failure.
oqa::Ptr<IRuleEnumerator> ConvertRules(oqa::ITracer* tracer, IExpressionFactory2& expressions,
                                       IRuleFactory& ruleFactory, IRuleEnumerator* rules);

// New categories (same ids, names, descriptions, children and parents enumerators) with
// converted rules, in input order, behind an enumerator without ICloneable. Resets
// `categories` first. Throws a failed check on failure.
oqa::Ptr<oqa::IEnumerator> ConvertCategories(oqa::ITracer* tracer,
                                             ICategoryFactory& categoryFactory,
                                             IExpressionFactory2& expressions,
                                             IRuleFactory& ruleFactory,
                                             oqa::IEnumerator* categories);

}  // namespace fc

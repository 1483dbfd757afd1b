#pragma once
// Writes an expression tree as text, so that tests compare trees in one line:
//   And(Str(0,3,"a.exe"),Not(FileFlag))
// Operations and fields are written by their numbers within their kind, operation first:
//   Str(op,field,"value")   Ver(op,field,1.2.3.4|tail,"text")   Num(op,field,value)
//   In(field,{a,b})  NotIn(field,{a,b})  BytesIn(field,{0a1b,...})  BytesNotIn(...)
//   Cat(category id)  FileFlag  And(l,r)  Or(l,r)  Not(x)  AndN(a,b,...)  OrN(...)
// List members are sorted, so the text does not depend on the order of a set. A null child
// is "null"; a node whose visit fails is followed by "<failed>".
// A string Equal on field 0 is written as its bare value ("And(a,b)"): that is the leaf a
// test builds from a plain name.

#include <string>

#include "fc/expression.h"
#include "fc/rule.h"

namespace fc::testing {

std::string ExpressionText(fc::IExpression* expression);

// The text of the rule's expression, or "<no expression>" when it hands none out.
std::string RuleExpressionText(fc::IRule* rule);

// "expression:weight" of each rule in order, separated by spaces (the enumerator is reset
// first); "null" for no enumerator.
std::string RulesText(fc::IRuleEnumerator* rules);

}  // namespace fc::testing

#pragma once
// What the package reader builds its rules with. Two forms: one makes the rule objects
// straight in the package's arena (when the category factory is the module's own), the
// other goes through the rule and expression factories that a category factory hands out.
// Both give objects with the same interfaces, values and codes.
//
// Expressions are returned as borrowed pointers, valid until the rule that consumes them
// is made (and for the arena form, as long as the arena). Used by one thread.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "fc/expression.h"
#include "fc/rule.h"
#include "oqa/ptr.h"
#include "rules/expression_builder.h"
#include "rules/rule_arena.h"
#include "values/value_parsing.h"

namespace fc {

// Which logical node joins the operands of a binary or n-ary element.
enum class Connective { And, Or };

// The elements of a rule that make an object when they end.
enum class RuleElement { Rule, And, Or, Not, AndN, OrN };

class RuleBuilder {
public:
    virtual ~RuleBuilder() = default;

    // An element of the kind has started: a builder may set room aside for its object, to
    // be used by the call that makes it when the element ends (a rule's start drops what
    // an earlier, failed rule left). Nothing is built here.
    virtual void ElementStarted(RuleElement) {}

    // The planned expression of one operation element (see BuildExpression for the
    // exceptions); `delimiters` is the list delimiter set.
    virtual IExpression* Operation(const ExpressionPlan& plan, std::string_view value,
                                   std::string_view delimiters, const AliasLookup& aliases) = 0;
    // And / Or of (later, earlier); Not of one; AndN / OrN of the operands in the order
    // given. A factory that fails throws CheckResultFailedException with its code.
    virtual IExpression* Binary(Connective connective, IExpression* later,
                                IExpression* earlier) = 0;
    virtual IExpression* Not(IExpression* child) = 0;
    virtual IExpression* Group(Connective connective, std::span<IExpression* const> operands) = 0;
    // The rule factory's CreateRule: its code, and on success the rule (one reference).
    virtual oqa::result_t MakeRule(IExpression* expression, std::int32_t weight,
                                   oqa::Ptr<IRule>& rule) = 0;
    // Do the rules live on without a reference for as long as the builder's arena does?
    virtual bool RulesLiveInArena() const noexcept = 0;
};

// Through the factories (borrowed: they must outlive the builder).
std::unique_ptr<RuleBuilder> MakeFactoryRuleBuilder(IRuleFactory& ruleFactory,
                                                    IExpressionFactory2& expressionFactory);
// Into the arena (the builder holds a reference to it).
std::unique_ptr<RuleBuilder> MakeArenaRuleBuilder(detail::ArenaRef arena);

}  // namespace fc

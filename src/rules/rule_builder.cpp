/*
 * Turns the parts of a rule into objects, bottom up: operands are made first, joined by Binary,
 * Not or Group, and the finished tree goes to MakeRule. One builder calls the factories and holds
 * a reference to each expression until a rule has taken the tree. The other writes into an arena,
 * where nothing is freed singly, and pairs ElementStarted with the later making call through a
 * stack of reserved places. That stack needs elements to end in the reverse order of their start.
 */
#include "rules/rule_builder.h"

#include <utility>
#include <vector>

#include "framework/check.h"
#include "framework/exception.h"
#include "framework/limits.h"
#include "rules/arena_expressions.h"

namespace fc {
namespace {

class FactoryRuleBuilder final : public RuleBuilder {
public:
    FactoryRuleBuilder(IRuleFactory& rules, IExpressionFactory2& expressions)
        : m_rules(rules), m_expressions(expressions) {}

    IExpression* Operation(const ExpressionPlan& plan, std::string_view value,
                           std::string_view delimiters, const AliasLookup& aliases) override {
        // BuildExpression returns a counted pointer; without Keep the object could die as this
        // statement ends, and the caller would get a dangling pointer.
        return Keep(BuildExpression(m_expressions, plan, value, delimiters, aliases));
    }
    IExpression* Binary(Connective connective, IExpression* later, IExpression* earlier) override {
        oqa::Ptr<IExpression> combined;
        if (connective == Connective::And) {
            // A failing code becomes an exception here, so Keep is reached only after success.
            OQA_CHECK(m_expressions.CreateAndExpression(later, earlier, combined.Ref()));
        } else {
            OQA_CHECK(m_expressions.CreateOrExpression(later, earlier, combined.Ref()));
        }
        return Keep(std::move(combined));
    }
    IExpression* Not(IExpression* child) override {
        oqa::Ptr<IExpression> negated;
        OQA_CHECK(m_expressions.CreateNotExpression(child, negated.Ref()));
        return Keep(std::move(negated));
    }
    IExpression* Group(Connective connective, std::span<IExpression* const> operands) override {
        // The factory takes counted pointers, so the borrowed operands are wrapped for the call.
        // These references go when the vector does; those in m_kept remain.
        std::vector<oqa::Ptr<IExpression>> children;
        children.reserve(operands.size());
        for (IExpression* operand : operands)
            children.emplace_back(operand);
        if (connective == Connective::And) {
            oqa::Ptr<IAndNExpression> andN;
            OQA_CHECK(m_expressions.CreateAndNExpression(children, andN.Ref()));
            return Keep(std::move(andN));
        }
        oqa::Ptr<IOrNExpression> orN;
        OQA_CHECK(m_expressions.CreateOrNExpression(children, orN.Ref()));
        return Keep(std::move(orN));
    }
    oqa::result_t MakeRule(IExpression* expression, std::int32_t weight,
                           oqa::Ptr<IRule>& rule) override {
        // On failure m_kept stays as it is, so expressions handed out earlier remain valid. After
        // success, a pointer from an earlier call is good only if the new rule holds that
        // expression.
        const oqa::result_t rc = m_rules.CreateRule(expression, weight, rule.Ref());
        // The rule holds its tree now; what no rule took goes with the failed file.
        if (OQA_SUCCEEDED(rc))
            m_kept.clear();
        return rc;
    }

    // These rules live by their references alone, so whoever wants to keep one must hold a counted
    // pointer.
    bool RulesLiveInArena() const noexcept override { return false; }

private:
    // Growth of the vector moves the counted pointers, not the expressions they point to, so bare
    // pointers returned earlier stay valid.
    IExpression* Keep(oqa::Ptr<IExpression> expression) {
        m_kept.push_back(std::move(expression));
        return m_kept.back().Get();
    }

    IRuleFactory& m_rules;
    IExpressionFactory2& m_expressions;
    std::vector<oqa::Ptr<IExpression>> m_kept;
};

class ArenaRuleBuilder final : public RuleBuilder {
public:
    explicit ArenaRuleBuilder(detail::ArenaRef arena) : m_arena(std::move(arena)) {}

    IExpression* Operation(const ExpressionPlan& plan, std::string_view value,
                           std::string_view delimiters, const AliasLookup& aliases) override {
        detail::RuleArena& arena = *m_arena.Get();
        // Each shape either returns its own single node or, for the two number lists, leaves the
        // switch and becomes a chain of nodes.
        switch (plan.shape) {
            case ExpressionShape::StringOperation:
                return detail::NewStringOperationFromUtf8(arena, plan.operation, plan.field, value);
            case ExpressionShape::VersionOperation:
                return detail::NewVersionOperation(arena, plan.operation, plan.field,
                                                   ParseVersion(value));
            case ExpressionShape::NumberOperation:
                return detail::NewNumberOperation(arena, plan.operation, plan.field,
                                                  ParseNumberValue(value, aliases));
            case ExpressionShape::StringInList:
            case ExpressionShape::StringNotInList:
                // The flag is true for the negated list. The scratch vector is a member so that
                // its memory can serve one list after another.
                return detail::NewStringList(arena, plan.shape == ExpressionShape::StringNotInList,
                                             plan.field, value, delimiters, m_listScratch);
            case ExpressionShape::NumberInList:
            case ExpressionShape::NumberNotInList:
                break;
        }
        return NumberChain(plan, value, delimiters, aliases);
    }
    void ElementStarted(RuleElement element) override {
        // Only the bookkeeping is dropped; room already reserved for a failed rule stays in the
        // arena until the arena goes.
        if (element == RuleElement::Rule)
            m_reserved.clear();
        // Room is taken before the operands exist, so a parent's place is claimed ahead of its
        // children's. For a rule holding And(a, Not(b)) the stack grows to Rule, And, Not; making
        // the Not, the And and the rule then pops them in that order and leaves it empty.
        m_reserved.push_back({element, detail::ReserveNode(*m_arena.Get(), KindOf(element))});
    }
    IExpression* Binary(Connective connective, IExpression* later, IExpression* earlier) override {
        detail::RuleArena& arena = *m_arena.Get();
        // Reserved pops the stack, so it must run once for each node made. With no matching entry
        // on top it gives null, and the node gets fresh memory.
        if (connective == Connective::And)
            return detail::NewAnd(arena, later, earlier, Reserved(RuleElement::And));
        return detail::NewOr(arena, later, earlier, Reserved(RuleElement::Or));
    }
    IExpression* Not(IExpression* child) override {
        return detail::NewNot(*m_arena.Get(), child, Reserved(RuleElement::Not));
    }
    IExpression* Group(Connective connective, std::span<IExpression* const> operands) override {
        if (connective == Connective::And)
            return detail::NewAndN(*m_arena.Get(), operands, Reserved(RuleElement::AndN));
        return detail::NewOrN(*m_arena.Get(), operands, Reserved(RuleElement::OrN));
    }
    oqa::result_t MakeRule(IExpression* expression, std::int32_t weight,
                           oqa::Ptr<IRule>& rule) override {
        // The object's own count starts at 1 for the arena; this pointer raises it to 2, which
        // also takes a reference on the arena. The rule thus keeps the whole arena alive even
        // after the builder is gone. The expression must come from the same arena, since the rule
        // points to it without counting.
        rule = oqa::Ptr<IRule>(
            detail::NewRule(*m_arena.Get(), expression, weight, Reserved(RuleElement::Rule)));
        // Failures such as exhausted memory leave as exceptions, not as a code.
        return oqa::sOk;
    }
    bool RulesLiveInArena() const noexcept override { return true; }

private:
    struct Reservation {
        RuleElement element;
        void* place;
    };

    static detail::ArenaNodeKind KindOf(RuleElement element) noexcept {
        switch (element) {
            case RuleElement::Rule:
                return detail::ArenaNodeKind::Rule;
            case RuleElement::And:
                return detail::ArenaNodeKind::And;
            case RuleElement::Or:
                return detail::ArenaNodeKind::Or;
            case RuleElement::Not:
                return detail::ArenaNodeKind::Not;
            case RuleElement::AndN:
                return detail::ArenaNodeKind::AndN;
            case RuleElement::OrN:
                return detail::ArenaNodeKind::OrN;
        }
        // Reached only by a value outside the enumerators, since each named one returns above.
        return detail::ArenaNodeKind::Rule;
    }

    // The room of the innermost open element, if it is of this kind; null (fresh memory)
    // otherwise, as for the nodes of a number chain.
    void* Reserved(RuleElement element) noexcept {
        // Only the top entry is compared; searching deeper would take the place of an outer
        // element that is still open.
        if (m_reserved.empty() || m_reserved.back().element != element)
            return nullptr;
        void* const place = m_reserved.back().place;
        // Popping makes each place usable once; a second object built there would overwrite the
        // first.
        m_reserved.pop_back();
        return place;
    }

    // A left-deep chain in document order, as BuildExpression makes it.
    IExpression* NumberChain(const ExpressionPlan& plan, std::string_view value,
                             std::string_view delimiters, const AliasLookup& aliases) {
        // A first pass only counts. Arena memory cannot be given back piece by piece, so an
        // overlong list is refused before any node is made.
        std::size_t tokens = 0;
        ForEachValueListToken(value, delimiters, [&](std::string_view) { ++tokens; });
        // A chain of n values has n - 1 joining nodes, nested one in the other: 3 values give 2
        // levels.
        if (oqa::ExceedsExpressionDepth(tokens - 1))
            OQA_THROW_CODE_MSG(oqa::eUnexpected, "Number list too long");
        detail::RuleArena& arena = *m_arena.Get();
        const bool isOr = plan.shape == ExpressionShape::NumberInList;
        IExpression* accumulated = nullptr;
        // With values 1, 2, 3 an in-list becomes Or(Or(1, 2), 3) and a not-in-list And(And(1, 2),
        // 3), each number standing for one comparison using the plan's operation.
        ForEachValueListToken(value, delimiters, [&](std::string_view token) {
            IExpression* element = detail::NewNumberOperation(arena, plan.operation, plan.field,
                                                              ParseNumberValue(token, aliases));
            // The first comparison is the chain so far, so a list of one value yields that
            // comparison with no joining node.
            if (!accumulated)
                accumulated = element;
            else
                accumulated = isOr ? detail::NewOr(arena, accumulated, element)
                                   : detail::NewAnd(arena, accumulated, element);
        });
        return accumulated;
    }

    detail::ArenaRef m_arena;
    std::vector<std::u16string_view> m_listScratch;
    std::vector<Reservation> m_reserved;  // of the open elements, innermost last
};

}  // namespace

std::unique_ptr<RuleBuilder> MakeFactoryRuleBuilder(IRuleFactory& ruleFactory,
                                                    IExpressionFactory2& expressionFactory) {
    return std::make_unique<FactoryRuleBuilder>(ruleFactory, expressionFactory);
}

std::unique_ptr<RuleBuilder> MakeArenaRuleBuilder(detail::ArenaRef arena) {
    // Moving hands over the caller's arena reference and empties the source, so the arena's count
    // does not change.
    return std::make_unique<ArenaRuleBuilder>(std::move(arena));
}

}  // namespace fc

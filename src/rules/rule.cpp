#include "oqa/object_model.h"
#include "rules/expression_getters.h"
#include "rules/rule_objects.h"

namespace fc {
namespace {

class Rule final : public oqa::Object<Rule, IRule> {
public:
    Rule(IExpression* expression, std::int32_t weight)
        : m_expression(expression), m_weight(weight) {}

    oqa::result_t GetExpression(IExpression** expression) noexcept override {
        return detail::HandOutExpression(m_expression.Get(), expression);
    }
    oqa::result_t GetWeight(std::int32_t* weight) noexcept override {
        if (!weight)
            return oqa::eInvalidArgument;
        *weight = m_weight;
        return oqa::sOk;
    }

private:
    const oqa::Ptr<IExpression> m_expression;
    const std::int32_t m_weight;
};

}  // namespace

oqa::Ptr<IRule> MakeRule(IExpression* expression, std::int32_t weight) {
    return oqa::MakeObject<Rule>(expression, weight);
}

}  // namespace fc

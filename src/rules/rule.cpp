#include "oqa/object_model.h"
#include "rules/rule_objects.h"

namespace fc {
namespace {

class Rule final : public oqa::Object<Rule, IRule> {
public:
    Rule(IExpression* expression, std::int32_t weight)
        : m_expression(expression), m_weight(weight) {}

    oqa::result_t GetExpression(IExpression** expression) noexcept override {
        if (!expression)
            return oqa::eInvalidArgument;
        if (!m_expression)
            return oqa::eNotInitialized;
        return m_expression->QueryInterface(IExpression::Id, reinterpret_cast<void**>(expression));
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

/*
 * Hands out rules and rule lists through result codes: the methods are noexcept, so their function
 * try blocks turn exceptions from the Make functions into a returned code.
 */
#include "framework/errors.h"
#include "framework/object_model.h"
#include "rules/category_factory.h"
#include "rules/rule_objects.h"

namespace fc {
namespace {

class RuleFactory final : public oqa::Object<RuleFactory, IRuleFactory> {
public:
    explicit RuleFactory(oqa::ITracer* tracer) : m_tracer(tracer) {}

    oqa::result_t CreateRule(IExpression* expression, std::int32_t weight,
                             IRule** rule) noexcept override try {
        // On this return, or if MakeRule throws, nothing is written to the caller's pointer.
        // Detach passes the new rule's reference to the caller, who must release it.
        if (!rule)
            return oqa::eInvalidArgument;
        *rule = MakeRule(expression, weight).Detach();
        return oqa::sOk;
    }
    OQA_CATCH_RETURN(m_tracer.Get())
    oqa::result_t CreateRuleList(IRuleList** list) noexcept override try {
        if (!list)
            return oqa::eInvalidArgument;
        *list = MakeRuleList(m_tracer.Get()).Detach();
        return oqa::sOk;
    }
    OQA_CATCH_RETURN(m_tracer.Get())

private:
    // Also handed to each list made here.
    const oqa::Ptr<oqa::ITracer> m_tracer;
};

}  // namespace

oqa::Ptr<IRuleFactory> MakeRuleFactory(oqa::ITracer* tracer) {
    return oqa::MakeObject<RuleFactory>(tracer);
}

}  // namespace fc

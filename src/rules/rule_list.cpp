// A rule list and its enumerators, which share the list rather than copy it.

#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "framework/errors.h"
#include "framework/object_model.h"
#include "rules/category_data.h"
#include "rules/rule_objects.h"

namespace fc {
namespace {

// Over counted rules (a rule list's) or borrowed ones (kept alive by their owner, which
// the shared pointer keeps alive).
template <class Held>
class SharedRuleEnumerator final
    : public oqa::Object<SharedRuleEnumerator<Held>, IRuleEnumerator, detail::IRuleSpan> {
public:
    explicit SharedRuleEnumerator(Held rules) : m_rules(std::move(rules)) {}

    // Over borrowed rules the span is the vector itself; counted ones are not handed out so.
    void* FindInterface(oqa::InterfaceId iid) noexcept {
        if (iid == detail::IRuleSpan::Id && !kBorrowed)
            return nullptr;
        return oqa::Object<SharedRuleEnumerator<Held>, IRuleEnumerator,
                           detail::IRuleSpan>::FindInterface(iid);
    }
    std::span<IRule* const> Rules() noexcept override {
        if constexpr (kBorrowed)
            return {m_rules->data(), m_rules->size()};
        else
            return {};
    }

    oqa::result_t MoveNext() noexcept override {
        if (!m_started) {
            m_started = true;
            m_position = 0;
        } else if (m_position < m_rules->size()) {
            ++m_position;
        }
        return m_position < m_rules->size() ? oqa::sOk : oqa::sFalse;
    }
    oqa::result_t GetCurrent(IRule** rule) noexcept override {
        if (!rule)
            return oqa::eInvalidArgument;
        if (!m_started)
            return oqa::eNotReady;
        if (m_position >= m_rules->size())
            return oqa::eOutOfRange;
        return (*m_rules)[m_position]->QueryInterface(IRule::Id, reinterpret_cast<void**>(rule));
    }
    oqa::result_t Reset() noexcept override {
        m_started = false;
        m_position = 0;
        return oqa::sOk;
    }

private:
    static constexpr bool kBorrowed = std::is_same_v<Held, SharedRulePointers>;

    const Held m_rules;
    std::size_t m_position = 0;
    bool m_started = false;
};

class RuleList final : public oqa::Object<RuleList, IRuleList> {
public:
    explicit RuleList(oqa::ITracer* tracer)
        : m_tracer(tracer), m_rules(std::make_shared<std::vector<oqa::Ptr<IRule>>>()) {}

    oqa::result_t Add(IRule* rule) noexcept override try {
        // A null entry would make the enumerators hand out nothing with success.
        if (!rule)
            return oqa::eInvalidArgument;
        m_rules->emplace_back(rule);
        return oqa::sOk;
    }
    OQA_CATCH_RETURN(m_tracer.Get())
    oqa::result_t GetEnumerator(IRuleEnumerator** enumerator) noexcept override try {
        if (!enumerator)
            return oqa::eInvalidArgument;
        *enumerator = MakeSharedRuleEnumerator(m_rules).Detach();
        return oqa::sOk;
    }
    OQA_CATCH_RETURN(m_tracer.Get())

private:
    const oqa::Ptr<oqa::ITracer> m_tracer;
    const std::shared_ptr<std::vector<oqa::Ptr<IRule>>> m_rules;
};

}  // namespace

oqa::Ptr<IRuleEnumerator> MakeSharedRuleEnumerator(SharedRules rules) {
    return oqa::MakeObject<SharedRuleEnumerator<SharedRules>>(std::move(rules));
}

oqa::Ptr<IRuleEnumerator> MakeSharedRuleEnumerator(SharedRulePointers rules) {
    return oqa::MakeObject<SharedRuleEnumerator<SharedRulePointers>>(std::move(rules));
}

oqa::Ptr<IRuleList> MakeRuleList(oqa::ITracer* tracer) {
    return oqa::MakeObject<RuleList>(tracer);
}

}  // namespace fc

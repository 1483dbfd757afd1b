#pragma once
// Rules: an expression tree with a weight, lists of rules and their enumerators.
//
// Threads: rules are immutable and thread-safe; rule lists and enumerators are used by
// one thread at a time (see below).

#include <cstdint>

#include "fc/expression.h"
#include "oqa/object.h"

namespace fc {

// A rule. Immutable once handed out; thread-safe.
struct IRule : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0xACAB73D9;
    // The root of the rule's tree as IExpression (one reference). A rule made with a null
    // expression gives 0x8000006B ("Not initialized").
    virtual oqa::result_t GetExpression(IExpression** expression) noexcept = 0;  // slot 3
    // The weight, stored as given. Returns 0.
    virtual oqa::result_t GetWeight(std::int32_t* weight) noexcept = 0;  // slot 4

protected:
    ~IRule() = default;
};

// Enumerator of rules. Holds a position: one thread at a time.
struct IRuleEnumerator : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x4B484FF2;
    // The first call after creation or Reset stands on the first rule, later calls advance
    // by one. 0 when standing on a rule, 1 at the end (and it stays there).
    virtual oqa::result_t MoveNext() noexcept = 0;  // slot 3
    // The current rule (one reference). Before the first MoveNext: 0x80000063 ("Not
    // ready"); past the last rule: 0x8000005E ("Out of range").
    virtual oqa::result_t GetCurrent(IRule** rule) noexcept = 0;  // slot 4
    // Back before the first rule. Returns 0.
    virtual oqa::result_t Reset() noexcept = 0;  // slot 5

protected:
    ~IRuleEnumerator() = default;
};

// A growing list of rules. Its enumerators share the list: do not Add while one of them
// is being walked.
struct IRuleList : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0xAE167FB1;
    // Appends the rule (taking a reference; null is refused with 0x80000046).
    virtual oqa::result_t Add(IRule* rule) noexcept = 0;  // slot 3
    // A new enumerator over the list, standing before the first rule.
    virtual oqa::result_t GetEnumerator(IRuleEnumerator** enumerator) noexcept = 0;  // slot 4

protected:
    ~IRuleList() = default;
};

// Obtained from ICategoryFactory::CreateRuleFactory. Thread-safe.
struct IRuleFactory : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x872C16A6;
    // A new rule holding `expression` (borrowed; the rule takes a reference; null is
    // stored as null) and `weight`.
    virtual oqa::result_t CreateRule(IExpression* expression, std::int32_t weight,
                                     IRule** rule) noexcept = 0;  // slot 3
    // A new, empty rule list.
    virtual oqa::result_t CreateRuleList(IRuleList** list) noexcept = 0;  // slot 4

protected:
    ~IRuleFactory() = default;
};

}  // namespace fc

#pragma once
// Constructors of rules, rule lists and categories, used by the factories.

#include <cstdint>
#include <string>

#include "fc/category.h"
#include "fc/rule.h"
#include "oqa/enumerator.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"

namespace fc {

oqa::Ptr<IRule> MakeRule(IExpression* expression, std::int32_t weight);
oqa::Ptr<IRuleList> MakeRuleList(oqa::ITracer* tracer);

struct CategoryMembers {
    CategoryId id;
    std::u16string name;
    std::u16string description;
    IRuleEnumerator* inclusionRules = nullptr;  // borrowed
    IRuleEnumerator* exclusionRules = nullptr;  // borrowed
    oqa::IEnumerator* children = nullptr;       // borrowed
    oqa::IEnumerator* parents = nullptr;        // borrowed
};

// A category (ICategory and ICategory2 at one pointer) taking its own references.
oqa::Ptr<ICategory2> MakeCategory(const CategoryMembers& members);

}  // namespace fc

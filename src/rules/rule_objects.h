#pragma once
// Constructors of rules, rule lists and categories, used by the factories.

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

#include "fc/category.h"
#include "fc/rule.h"
#include "oqa/enumerator.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"

namespace fc {

oqa::Ptr<IRule> MakeRule(IExpression* expression, std::int32_t weight);
oqa::Ptr<IRuleList> MakeRuleList(oqa::ITracer* tracer);

// An enumerator over rules it shares rather than copies: the first MoveNext stands on the
// first rule, later calls advance until past the last (0 on a rule, 1 at the end);
// GetCurrent before the first MoveNext gives 0x80000063 ("Not ready"), at the end
// 0x8000005E. A rule added to the vector later is enumerated too.
using SharedRules = std::shared_ptr<const std::vector<oqa::Ptr<IRule>>>;
oqa::Ptr<IRuleEnumerator> MakeSharedRuleEnumerator(SharedRules rules);
// The same over rules the vector does not count, kept alive by whatever owns the vector.
using SharedRulePointers = std::shared_ptr<const std::pmr::vector<IRule*>>;
oqa::Ptr<IRuleEnumerator> MakeSharedRuleEnumerator(SharedRulePointers rules);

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

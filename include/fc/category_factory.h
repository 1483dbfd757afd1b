#pragma once
// The category factory (class 0x04280D20): makes categories and hands out the expression
// and rule factories. Both interface versions are answered at its one interface pointer.
// Thread-safe. Every method stores the new object (one reference) in its last argument
// and returns 0; on failure it returns the code and leaves the out-parameter unwritten.

#include <string_view>

#include "fc/category.h"
#include "fc/expression.h"
#include "fc/rule.h"
#include "oqa/enumerator.h"
#include "oqa/object.h"

namespace fc {

struct ICategoryFactory : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x20D148DE;
    // A new category with these members and no children or parents. The id and strings
    // are copied; the enumerators are borrowed and the category takes its own reference
    // (null allowed).
    virtual oqa::result_t CreateCategory(const CategoryId& id, std::u16string_view name,
                                         std::u16string_view description,
                                         IRuleEnumerator* inclusionRules,
                                         IRuleEnumerator* exclusionRules,
                                         ICategory** category) noexcept = 0;  // slot 3
    // Kept so that the later slots stay in place: reads nothing, does nothing, returns
    // 0x8000004C ("Not found").
    virtual oqa::result_t Reserved() noexcept = 0;  // slot 4
    // A new expression factory (all three versions at the one pointer).
    virtual oqa::result_t CreateExpressionFactory(
        IExpressionFactory2** factory) noexcept = 0;                               // slot 5
    virtual oqa::result_t CreateRuleFactory(IRuleFactory** factory) noexcept = 0;  // slot 6

protected:
    ~ICategoryFactory() = default;
};

struct ICategoryFactory2 : ICategoryFactory {
    static constexpr oqa::InterfaceId Id = 0x7B9E9096;
    using Extends = ICategoryFactory;
    // As CreateCategory, then sets the children and parents: enumerators of ICategory
    // that answer ICloneable (borrowed; the category takes its own reference; null
    // allowed).
    virtual oqa::result_t CreateCategory2(const CategoryId& id, std::u16string_view name,
                                          std::u16string_view description,
                                          IRuleEnumerator* inclusionRules,
                                          IRuleEnumerator* exclusionRules,
                                          oqa::IEnumerator* children, oqa::IEnumerator* parents,
                                          ICategory** category) noexcept = 0;  // slot 7

protected:
    ~ICategoryFactory2() = default;
};

}  // namespace fc

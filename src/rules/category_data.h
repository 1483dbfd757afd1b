#pragma once
// Borrowed access to what the module's own categories and rule enumerators hold, for the
// cache writer: it reads a category's texts in place instead of copying them out, and the
// rules of a package's rule list as one span instead of a MoveNext and a GetCurrent (an
// interface query and a count) per rule. The ids are the module's own and no public
// interface: an object made elsewhere does not answer them and is read through its public
// getters.
//
// Views and spans stay valid while the object lives; what they show never changes.

#include <span>
#include <string_view>

#include "fc/category.h"
#include "fc/rule.h"
#include "oqa/enumerator.h"
#include "oqa/object.h"

namespace fc::detail {

struct ICategoryData : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x7E3D5A04;
    // What GetId, GetName and GetDescription give.
    virtual const CategoryId& Identifier() noexcept = 0;
    virtual std::u16string_view Name() noexcept = 0;
    virtual std::u16string_view Description() noexcept = 0;
    // The enumerator GetChildren hands out clones of (borrowed; null when there is none).
    virtual oqa::IEnumerator* Children() noexcept = 0;
    // The collections GetExclusionRules and GetInclusionRules hand out (borrowed; null when
    // there is none).
    virtual IRuleEnumerator* ExclusionRules() noexcept = 0;
    virtual IRuleEnumerator* InclusionRules() noexcept = 0;

protected:
    ~ICategoryData() = default;
};

struct IRuleSpan : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x7E3D5A05;
    // The rules the enumerator yields from its start, in order (not counted for the
    // caller; none is null). Reading them does not move the enumerator.
    virtual std::span<IRule* const> Rules() noexcept = 0;

protected:
    ~IRuleSpan() = default;
};

}  // namespace fc::detail

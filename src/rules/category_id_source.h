#pragma once
// Borrowed access to the ids of what an enumerator of the module's own categories yields,
// for the cache writer: it stores a category's children as ids only, and an enumerator that
// makes a category object per element would otherwise make each one just to be asked its id.
// The id is the module's own and no public interface: an enumerator made elsewhere does not
// answer it and is walked through MoveNext and GetCurrent.

#include "fc/category.h"
#include "oqa/object.h"

namespace fc::detail {

struct ICategoryIdSource : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x7E3D5A02;
    // Calls `visit(context, id)` for the id of every category that MoveNext and GetCurrent
    // would yield from where the enumerator stands, in that order, without moving it.
    virtual void VisitIds(void (*visit)(void* context, const CategoryId& id),
                          void* context) noexcept = 0;
    // The same for every category from the first, wherever the enumerator stands: what a
    // fresh clone of it would visit.
    virtual void VisitAllIds(void (*visit)(void* context, const CategoryId& id),
                             void* context) noexcept = 0;

protected:
    ~ICategoryIdSource() = default;
};

}  // namespace fc::detail

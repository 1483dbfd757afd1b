#pragma once
// A child link naming a category that the package does not define.

#include "fc/category.h"
#include "framework/exception.h"

namespace fc::storage::detail {

// Message "Invalid reference to parent category: parentId = <id>, childId = <id>"; no result
// code of its own (0x80000151 at the boundary).
class InvalidCategoryLinkException
    : public oqa::ExceptionBase<InvalidCategoryLinkException, oqa::RuntimeError> {
public:
    InvalidCategoryLinkException(const char* file, int line, const CategoryId& parentId,
                                 const CategoryId& childId);

    const CategoryId& ParentId() const noexcept { return m_parentId; }
    const CategoryId& ChildId() const noexcept { return m_childId; }

private:
    CategoryId m_parentId;
    CategoryId m_childId;
};

}  // namespace fc::storage::detail

/*
 * Composes the message for a child link that leads to no record and keeps copies of both ids for
 * the accessors.
 */
#include "package/invalid_category_link_exception.h"

#include <string>

#include "fc/category_id_text.h"

namespace fc::storage::detail {

// OQA_THROW is given only the ids. The explicit std::string starts the chain because + cannot join
// two string literals.
InvalidCategoryLinkException::InvalidCategoryLinkException(const char* file, int line,
                                                           const CategoryId& parentId,
                                                           const CategoryId& childId)
    : ExceptionBase(file, line,
                    std::string("Invalid reference to parent category") + ": parentId = " +
                        FormatCategoryId(parentId) + ", childId = " + FormatCategoryId(childId)),
      m_parentId(parentId),
      m_childId(childId) {}

}  // namespace fc::storage::detail

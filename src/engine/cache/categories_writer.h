#pragma once
// Writers of the cache file's category list and its parts.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/cache/cache_buffer.h"
#include "engine/cache/cache_file.h"
#include "engine/cache/cache_format.h"
#include "engine/cache/cache_write_visitor.h"
#include "fc/category.h"
#include "fc/rule.h"
#include "framework/check.h"
#include "framework/exception.h"
#include "oqa/enumerator.h"
#include "oqa/ptr.h"

namespace fc::detail {

struct ICategoryData;

// The element an enumerator stands on (failures throw; a category must answer ICategory).
oqa::Ptr<ICategory> CurrentElement(oqa::IEnumerator& categories);
oqa::Ptr<IRule> CurrentElement(IRuleEnumerator& rules);
// The entry of a list being written: an element of a category list as it is (the writer
// asks it for its interfaces), a rule.
oqa::Ptr<oqa::IObject> CurrentEntry(oqa::IEnumerator& categories);
inline oqa::Ptr<IRule> CurrentEntry(IRuleEnumerator& rules) {
    return CurrentElement(rules);
}

// Writes a linked list: one entry per element that `enumerator` yields from where it
// stands, each an u32 link (the offset just past the entry) followed by what
// `writeElement(element, cursor)` writes, and a terminating u32 0. MoveNext above 0 ends
// the list; a negative result throws oqa::CheckResultFailedException with that code.
template <class Enumerator, class WriteElement>
void CategoriesWriter(Enumerator& enumerator, WriteElement&& writeElement, CacheBuffer& cursor) {
    for (;;) {
        const oqa::result_t moved = enumerator.MoveNext();
        if (moved > 0)
            break;
        OQA_CHECK_DESCRIBED(moved, std::string(kMoveNextFailure));
        auto element = CurrentEntry(enumerator);
        const std::uint32_t link = cursor.Position();
        cursor.Skip(kListLinkSize);
        writeElement(*element, cursor);
        cursor.WriteUInt32At(link, cursor.Position());
    }
    cursor.WriteUInt32(0);
}

// Writes the bodies of category list entries at the cursor's position, keeping its scratch
// strings and expression visitor from one category to the next. The body of a category:
// the three list offsets, id, name, description, exclusion rules, rules (each rule
// collection is reset first) and child ids. A category that hands out no rule collection
// gets an empty list; one without ICategory2 an empty child list. The body of a rule: u32
// weight, then the expression. Children enumerated by the module's own enumerators are
// written from their ids (rules/category_id_source.h), any other through their objects.
// The module's own categories and package rule lists are read in place
// (rules/category_data.h), arena rules and trees without getters (rules/arena_walk.h);
// the bytes are the same as through the getters.
class CategoryWriter {
public:
    explicit CategoryWriter(CacheBuffer& cursor) noexcept : m_cursor(cursor), m_visitor(cursor) {}

    void WriteCategory(ICategory& category);
    // The body of an element of a category enumerator: one of the module's own categories
    // from what it holds, any other through ICategory (failures throw as CurrentElement's).
    void WriteElement(oqa::IObject& element);
    void WriteRule(IRule& rule);

private:
    void WriteOwnCategory(ICategoryData& data);
    void WriteRuleLists(IRuleEnumerator* exclusionRules, IRuleEnumerator* rules,
                        std::uint32_t offsets);
    void WriteRuleList(IRuleEnumerator* rules);
    void WriteRuleSpan(IRuleEnumerator& rules, std::span<IRule* const> span);
    void WriteChildren(ICategory2* category, ICategoryData* data);

    CacheBuffer& m_cursor;
    CacheWriteVisitor m_visitor;
    std::u16string m_name;
    std::u16string m_description;
};

// The category list: CategoriesWriter over `categories` with `writer`'s WriteElement.
void WriteCategoryList(oqa::IEnumerator& categories, CategoryWriter& writer, CacheBuffer& cursor);

// A whole cache file (header with a zero content id) holding `records` as the category
// writer would have stored them.
std::vector<std::uint8_t> EncodeCategoryRecords(const std::vector<CachedCategoryRecord>& records);

}  // namespace fc::detail

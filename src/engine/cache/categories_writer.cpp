#include "engine/cache/categories_writer.h"

#include <string>

#include "engine/cache/cache_string.h"
#include "engine/cache/cache_write_visitor.h"
#include "oqa/interface_lookup.h"

namespace fc::detail {

namespace {

// Rule collections are walked from the start whatever an earlier walk left behind: a
// category hands out one shared enumerator, so rules already walked would otherwise be
// lost.
void WriteRuleList(IRuleEnumerator* rules, CacheBuffer& cursor) {
    if (!rules) {
        cursor.WriteUInt32(0);
        return;
    }
    OQA_CHECK(rules->Reset());
    CategoriesWriter(*rules, WriteRule, cursor);
}

void WriteChildren(ICategory2* category, CacheBuffer& cursor) {
    if (!category) {
        cursor.WriteUInt32(0);
        return;
    }
    oqa::Ptr<oqa::IEnumerator> children;
    OQA_CHECK(category->GetChildren(children.Ref()));
    const std::uint32_t countPosition = cursor.Position();
    cursor.Skip(4);
    std::uint32_t count = 0;
    if (children) {
        for (;;) {
            const oqa::result_t moved = children->MoveNext();
            if (moved > 0)
                break;
            OQA_CHECK_DESCRIBED(moved, std::string(kMoveNextFailure));
            const oqa::Ptr<ICategory> child = CurrentElement(*children);
            CategoryId id;
            OQA_CHECK(child->GetId(&id));
            cursor.WriteBytes(id.bytes);
            ++count;
        }
    }
    cursor.WriteUInt32At(countPosition, count);
}

}  // namespace

oqa::Ptr<ICategory> CurrentElement(oqa::IEnumerator& categories) {
    oqa::Ptr<oqa::IObject> element;
    OQA_CHECK(categories.GetCurrent(element.Ref()));
    if (!element)
        OQA_THROW_CODE(oqa::eNotInitialized);
    return oqa::query_interface_cast<ICategory>(element.Get());
}

oqa::Ptr<IRule> CurrentElement(IRuleEnumerator& rules) {
    oqa::Ptr<IRule> rule;
    OQA_CHECK(rules.GetCurrent(rule.Ref()));
    if (!rule)
        OQA_THROW_CODE(oqa::eNotInitialized);
    return rule;
}

void WriteCategory(ICategory& category, CacheBuffer& cursor) {
    const oqa::Ptr<ICategory2> category2 = oqa::TryQuery<ICategory2>(&category);
    CategoryId id;
    OQA_CHECK(category.GetId(&id));
    const std::uint32_t offsets = cursor.Position();
    cursor.Skip(kCategoryOffsetsSize);

    std::u16string name, description;
    OQA_CHECK(category.GetName(&name));
    OQA_CHECK(category.GetDescription(&description));
    cursor.WriteBytes(id.bytes);
    WriteCacheString(cursor, name);
    WriteCacheString(cursor, description);

    oqa::Ptr<IRuleEnumerator> exclusionRules;
    OQA_CHECK(category.GetExclusionRules(exclusionRules.Ref()));
    const std::uint32_t exclusionList = cursor.Position();
    WriteRuleList(exclusionRules.Get(), cursor);

    oqa::Ptr<IRuleEnumerator> rules;
    OQA_CHECK(category.GetInclusionRules(rules.Ref()));
    const std::uint32_t ruleList = cursor.Position();
    WriteRuleList(rules.Get(), cursor);

    const std::uint32_t childList = cursor.Position();
    WriteChildren(category2.Get(), cursor);

    cursor.WriteUInt32At(offsets, exclusionList);
    cursor.WriteUInt32At(offsets + 4, ruleList);
    cursor.WriteUInt32At(offsets + 8, childList);
}

void WriteRule(IRule& rule, CacheBuffer& cursor) {
    std::int32_t weight = 0;
    OQA_CHECK(rule.GetWeight(&weight));
    oqa::Ptr<IExpression> expression;
    OQA_CHECK(rule.GetExpression(expression.Ref()));
    cursor.WriteUInt32(static_cast<std::uint32_t>(weight));
    CacheWriteVisitor visitor(cursor);
    visitor.Write(expression.Get());
}

namespace {

void WriteCachedRules(const std::vector<CachedRule>& rules, CacheBuffer& cursor) {
    for (const CachedRule& rule : rules) {
        const std::uint32_t link = cursor.Position();
        cursor.Skip(kListLinkSize);
        cursor.WriteUInt32(rule.weight);
        CacheWriteVisitor visitor(cursor);
        visitor.Write(rule.expression.Get());
        cursor.WriteUInt32At(link, cursor.Position());
    }
    cursor.WriteUInt32(0);
}

}  // namespace

std::vector<std::uint8_t> EncodeCategoryRecords(const std::vector<CachedCategoryRecord>& records) {
    CacheBuffer cursor;
    cursor.WriteUInt32(kCacheSignature);
    cursor.WriteUInt32(kCacheVersion);
    cursor.Skip(16);
    for (const CachedCategoryRecord& record : records) {
        const std::uint32_t link = cursor.Position();
        cursor.Skip(kListLinkSize);
        const std::uint32_t offsets = cursor.Position();
        cursor.Skip(kCategoryOffsetsSize);
        cursor.WriteBytes(record.id.bytes);
        WriteCacheString(cursor, record.name);
        WriteCacheString(cursor, record.description);
        cursor.WriteUInt32At(offsets, cursor.Position());
        WriteCachedRules(record.exclusionRules, cursor);
        cursor.WriteUInt32At(offsets + 4, cursor.Position());
        WriteCachedRules(record.rules, cursor);
        cursor.WriteUInt32At(offsets + 8, cursor.Position());
        cursor.WriteUInt32(static_cast<std::uint32_t>(record.childIds.size()));
        for (const CategoryId& child : record.childIds)
            cursor.WriteBytes(child.bytes);
        cursor.WriteUInt32At(link, cursor.Position());
    }
    cursor.WriteUInt32(0);
    return cursor.ToVector();
}

}  // namespace fc::detail

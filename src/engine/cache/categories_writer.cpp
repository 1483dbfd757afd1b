#include "engine/cache/categories_writer.h"

#include <string>

#include "engine/cache/cache_string.h"
#include "engine/cache/cache_write_visitor.h"
#include "framework/interface_lookup.h"
#include "rules/arena_walk.h"
#include "rules/category_data.h"
#include "rules/category_id_source.h"

namespace fc::detail {

oqa::Ptr<oqa::IObject> CurrentEntry(oqa::IEnumerator& categories) {
    oqa::Ptr<oqa::IObject> element;
    OQA_CHECK(categories.GetCurrent(element.Ref()));
    if (!element)
        OQA_THROW_CODE(oqa::eNotInitialized);
    return element;
}

oqa::Ptr<ICategory> CurrentElement(oqa::IEnumerator& categories) {
    return oqa::query_interface_cast<ICategory>(CurrentEntry(categories).Get());
}

oqa::Ptr<IRule> CurrentElement(IRuleEnumerator& rules) {
    oqa::Ptr<IRule> rule;
    OQA_CHECK(rules.GetCurrent(rule.Ref()));
    if (!rule)
        OQA_THROW_CODE(oqa::eNotInitialized);
    return rule;
}

// Rule collections are walked from the start whatever an earlier walk left behind: a
// category hands out one shared enumerator, so rules already walked would otherwise be
// lost.
void CategoryWriter::WriteRuleList(IRuleEnumerator* rules) {
    if (!rules) {
        m_cursor.WriteUInt32(0);
        return;
    }
    OQA_CHECK(rules->Reset());
    if (const oqa::Ptr<IRuleSpan> span = oqa::TryQuery<IRuleSpan>(rules)) {
        WriteRuleSpan(*rules, span->Rules());
        return;
    }
    CategoriesWriter(
        *rules, [this](IRule& rule, CacheBuffer&) { WriteRule(rule); }, m_cursor);
}

// The rules of one of the module's own lists, read from its vector; arena rules without a
// getter or a count. The enumerator is then moved to its end, where the walk through
// MoveNext would have left it.
void CategoryWriter::WriteRuleSpan(IRuleEnumerator& rules, std::span<IRule* const> span) {
    for (IRule* const rule : span) {
        const std::uint32_t link = m_cursor.Position();
        m_cursor.Skip(kListLinkSize);
        std::int32_t weight = 0;
        IExpression* expression = nullptr;
        if (ReadArenaRule(rule, weight, expression)) {
            m_cursor.WriteUInt32(static_cast<std::uint32_t>(weight));
            m_visitor.WriteArena(expression);
        } else {
            oqa::Ptr<IRule> counted;
            OQA_CHECK(rule->QueryInterface(IRule::Id, counted.RefVoid()));
            WriteRule(*counted);
        }
        m_cursor.WriteUInt32At(link, m_cursor.Position());
    }
    m_cursor.WriteUInt32(0);
    for (;;) {
        const oqa::result_t moved = rules.MoveNext();
        if (moved > 0)
            break;
        OQA_CHECK_DESCRIBED(moved, std::string(kMoveNextFailure));
    }
}

namespace {

// Writes the ids that `visitIds` reports and returns how many there were.
template <class Visit>
std::uint32_t WriteVisitedIds(CacheBuffer& cursor, Visit&& visitIds) {
    struct Walk {
        CacheBuffer& cursor;
        std::uint32_t count;
    } walk{cursor, 0};
    visitIds(
        [](void* context, const CategoryId& id) {
            auto& w = *static_cast<Walk*>(context);
            w.cursor.WriteBytes(id.bytes);
            ++w.count;
        },
        &walk);
    return walk.count;
}

}  // namespace

// The child list of a category that answers ICategory2: `category`, or `data` for one of the
// module's own.
void CategoryWriter::WriteChildren(ICategory2* category, ICategoryData* data) {
    const std::uint32_t countPosition = m_cursor.Position();
    // The module's own category over the module's own children: their ids as a fresh clone
    // would give them, without making the clone.
    oqa::Ptr<ICategory2> own;
    if (data) {
        oqa::IEnumerator* const held = data->Children();
        const oqa::Ptr<ICategoryIdSource> ids =
            held ? oqa::TryQuery<ICategoryIdSource>(held) : nullptr;
        if (!held || ids) {
            m_cursor.Skip(4);
            const std::uint32_t count =
                !ids ? 0 : WriteVisitedIds(m_cursor, [&](auto visit, void* context) {
                    ids->VisitAllIds(visit, context);
                });
            m_cursor.WriteUInt32At(countPosition, count);
            return;
        }
        own = oqa::query_interface_cast<ICategory2>(data);
        category = own.Get();
    }
    oqa::Ptr<oqa::IEnumerator> children;
    OQA_CHECK(category->GetChildren(children.Ref()));
    m_cursor.Skip(4);
    std::uint32_t count = 0;
    if (const oqa::Ptr<ICategoryIdSource> ids = oqa::TryQuery<ICategoryIdSource>(children.Get())) {
        count = WriteVisitedIds(m_cursor,
                                [&](auto visit, void* context) { ids->VisitIds(visit, context); });
    } else if (children) {
        for (;;) {
            const oqa::result_t moved = children->MoveNext();
            if (moved > 0)
                break;
            OQA_CHECK_DESCRIBED(moved, std::string(kMoveNextFailure));
            const oqa::Ptr<ICategory> child = CurrentElement(*children);
            CategoryId id;
            OQA_CHECK(child->GetId(&id));
            m_cursor.WriteBytes(id.bytes);
            ++count;
        }
    }
    m_cursor.WriteUInt32At(countPosition, count);
}

void CategoryWriter::WriteElement(oqa::IObject& element) {
    if (const oqa::Ptr<ICategoryData> data = oqa::TryQuery<ICategoryData>(&element)) {
        WriteOwnCategory(*data);
        return;
    }
    WriteCategory(*oqa::query_interface_cast<ICategory>(&element));
}

// One of the module's own categories: id, texts and collections from what it holds (what
// its getters would hand out), with no interface asked for and nothing counted.
void CategoryWriter::WriteOwnCategory(ICategoryData& data) {
    const std::uint32_t offsets = m_cursor.Position();
    m_cursor.Skip(kCategoryOffsetsSize);
    m_cursor.WriteBytes(data.Identifier().bytes);
    WriteCacheString(m_cursor, data.Name());
    WriteCacheString(m_cursor, data.Description());
    WriteRuleLists(data.ExclusionRules(), data.InclusionRules(), offsets);
    const std::uint32_t childList = m_cursor.Position();
    WriteChildren(nullptr, &data);
    m_cursor.WriteUInt32At(offsets + 8, childList);
}

void CategoryWriter::WriteCategory(ICategory& category) {
    const oqa::Ptr<ICategory2> category2 = oqa::TryQuery<ICategory2>(&category);
    CategoryId id;
    OQA_CHECK(category.GetId(&id));
    const std::uint32_t offsets = m_cursor.Position();
    m_cursor.Skip(kCategoryOffsetsSize);

    // Emptied as a fresh string would be; only their room is kept.
    m_name.clear();
    m_description.clear();
    OQA_CHECK(category.GetName(&m_name));
    OQA_CHECK(category.GetDescription(&m_description));
    m_cursor.WriteBytes(id.bytes);
    WriteCacheString(m_cursor, m_name);
    WriteCacheString(m_cursor, m_description);

    oqa::Ptr<IRuleEnumerator> exclusionRules;
    OQA_CHECK(category.GetExclusionRules(exclusionRules.Ref()));
    oqa::Ptr<IRuleEnumerator> rules;
    OQA_CHECK(category.GetInclusionRules(rules.Ref()));
    WriteRuleLists(exclusionRules.Get(), rules.Get(), offsets);

    const std::uint32_t childList = m_cursor.Position();
    if (category2)
        WriteChildren(category2.Get(), nullptr);
    else
        m_cursor.WriteUInt32(0);
    m_cursor.WriteUInt32At(offsets + 8, childList);
}

// Both rule lists, their offsets into the first two slots at `offsets`.
void CategoryWriter::WriteRuleLists(IRuleEnumerator* exclusionRules, IRuleEnumerator* rules,
                                    std::uint32_t offsets) {
    m_cursor.WriteUInt32At(offsets, m_cursor.Position());
    WriteRuleList(exclusionRules);
    m_cursor.WriteUInt32At(offsets + 4, m_cursor.Position());
    WriteRuleList(rules);
}

void WriteCategoryList(oqa::IEnumerator& categories, CategoryWriter& writer, CacheBuffer& cursor) {
    CategoriesWriter(
        categories,
        [&writer](oqa::IObject& element, CacheBuffer&) { writer.WriteElement(element); }, cursor);
}

void CategoryWriter::WriteRule(IRule& rule) {
    std::int32_t weight = 0;
    OQA_CHECK(rule.GetWeight(&weight));
    oqa::Ptr<IExpression> expression;
    OQA_CHECK(rule.GetExpression(expression.Ref()));
    m_cursor.WriteUInt32(static_cast<std::uint32_t>(weight));
    m_visitor.Write(expression.Get());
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

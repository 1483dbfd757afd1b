/*
 * Turns category records of the shared index into ICategory objects by way of the category
 * factory. MakeCategory gathers the enumerators a category needs and passes them to the newest
 * creation call the factory supports. Children and parents are handed over as enumerators of
 * records that hold this creator, so they can outlive the caller's own reference to it. Failed
 * factory calls are thrown with the fixed positions of category_creator_line.
 */
#include "package/category_creator.h"

#include <utility>

#include "framework/check.h"
#include "framework/interface_lookup.h"
#include "framework/trace.h"
#include "framework/trace_origins.h"
#include "package/category_enumerator.h"
#include "rules/rule_objects.h"

namespace fc::storage {

namespace {

namespace line = origin::category_creator_line;

void Check(oqa::result_t rc, int line) {
    oqa::CheckResult(rc, origin::kCategoryCreator, line);
}

// The factory is dereferenced while the creator is being constructed, so it must not be null.
oqa::Ptr<IRuleFactory> MakeRuleFactory(ICategoryFactory* categoryFactory) {
    oqa::Ptr<IRuleFactory> factory;
    Check(categoryFactory->CreateRuleFactory(factory.Ref()), line::kRuleFactory);
    return factory;
}

}  // namespace

CategoryCreator::CategoryCreator(oqa::IServiceLocator* locator,
                                 std::shared_ptr<const DataIndex> index,
                                 ICategoryFactory* categoryFactory)
    : m_locator(locator),
      m_tracer(oqa::GetInterface<oqa::ITracer>(locator)),
      m_index(std::move(index)),
      m_categoryFactory(categoryFactory),
      m_ruleFactory(MakeRuleFactory(categoryFactory)) {
    // The newer interface is optional. Without it m_categoryFactory2 stays null, and MakeCategory
    // creates categories without children and parents.
    m_categoryFactory2 = oqa::TryQuery<ICategoryFactory2>(categoryFactory);
    if (!m_categoryFactory2) {
        oqa::TraceRecord(m_tracer.Get(), oqa::trace_level::Info)
            << "ICategoryFactory2 is not available";
    }
}

oqa::Ptr<IRuleEnumerator> CategoryCreator::MakeEmptyRules() {
    oqa::Ptr<IRuleList> list;
    Check(m_ruleFactory->CreateRuleList(list.Ref()), line::kCreateRuleList);
    oqa::Ptr<IRuleEnumerator> rules;
    Check(list->GetEnumerator(rules.Ref()), line::kGetRuleEnumerator);
    return rules;
}

oqa::Ptr<oqa::IEnumerator> CategoryCreator::MakeRelativesEnumerator(
    std::span<const CategoryId> ids) {
    // Most categories have no children and many no parents: those share one empty list.
    if (ids.empty())
        return MakeEnumerator(m_noRecords);
    auto records = std::make_shared<std::vector<const CategoryRecord*>>();
    records->reserve(ids.size());
    for (const CategoryId& id : ids) {
        // Ids that the index does not know are skipped, so the enumerator may yield fewer entries
        // than there are ids.
        if (const CategoryRecord* record = m_index->Find(id))
            records->push_back(record);
    }
    return MakeEnumerator(std::move(records));
}

oqa::Ptr<oqa::IEnumerator> CategoryCreator::MakeEnumerator(
    std::shared_ptr<const std::vector<const CategoryRecord*>> records) {
    // shared_from_this requires that a std::shared_ptr already owns the creator; on a local
    // object, or from the constructor, it throws std::bad_weak_ptr.
    return oqa::MakeObject<CategoryEnumerator>(shared_from_this(), std::move(records));
}

oqa::Ptr<ICategory> CategoryCreator::MakeCategory(const CategoryRecord& record) {
    // The rules are referred to in place and kept alive through m_index, so the record must belong
    // to that index. A record without rules gets an empty enumerator rather than a null one.
    const oqa::Ptr<IRuleEnumerator> inclusion =
        !record.rules.empty() ? MakeSharedRuleEnumerator(
                                    SharedRulePointers(m_index, &record.rules))  // keeps the index
                              : MakeEmptyRules();
    // Records supply inclusion rules only, so the exclusion list is empty for each category.
    const oqa::Ptr<IRuleEnumerator> exclusion = MakeEmptyRules();

    oqa::Ptr<ICategory> category;
    if (m_categoryFactory2) {
        oqa::Ptr<oqa::IEnumerator> children;
        oqa::Ptr<oqa::IEnumerator> parents;
        try {
            children = MakeRelativesEnumerator(record.childIds);
            parents = MakeRelativesEnumerator(record.parentIds);
        } catch (const std::bad_alloc&) {
            // Turns the allocation failure into a result code exception with a position. Check
            // throws for this code, so creation is not reached with half-built lists.
            Check(oqa::eOutOfMemory, line::kRelativesEnumerator);
        }
        Check(m_categoryFactory2->CreateCategory2(record.id, record.name, record.description,
                                                  inclusion.Get(), exclusion.Get(), children.Get(),
                                                  parents.Get(), category.Ref()),
              line::kCreateCategory2);
    } else {
        Check(m_categoryFactory->CreateCategory(record.id, record.name, record.description,
                                                inclusion.Get(), exclusion.Get(), category.Ref()),
              line::kCreateCategory);
    }
    return category;
}

}  // namespace fc::storage

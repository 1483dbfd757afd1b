#pragma once
// Turns the records of a package's category index into category objects on demand. The
// children and parents of a category are lazy enumerators: they become category objects
// only when a caller walks them, and every walk makes new objects.
//
// Shared (std::shared_ptr) by the storage object and every enumerator it hands out; it
// keeps the index alive. Immutable after construction, so any thread may use it.

#include <memory>
#include <span>
#include <vector>

#include "fc/category_factory.h"
#include "oqa/enumerator.h"
#include "oqa/ptr.h"
#include "oqa/service_locator.h"
#include "oqa/tracer.h"
#include "package/data_index.h"

namespace fc::storage {

class CategoryCreator : public std::enable_shared_from_this<CategoryCreator> {
public:
    // Takes the tracer from the locator and a rule factory from the category factory (a
    // failure throws a failed check). Without ICategoryFactory2 (traced at level 700) the
    // categories it makes have no children and parents.
    CategoryCreator(oqa::IServiceLocator* locator, std::shared_ptr<const DataIndex> index,
                    ICategoryFactory* categoryFactory);

    // A new category object for one record of the index. Throws a failed check when the
    // factory or a rule list refuses.
    oqa::Ptr<ICategory> MakeCategory(const CategoryRecord& record);

    // An enumerator (IEnumerator and ICloneable) over the records, in the given order.
    oqa::Ptr<oqa::IEnumerator> MakeEnumerator(
        std::shared_ptr<const std::vector<const CategoryRecord*>> records);

    const std::shared_ptr<const DataIndex>& Index() const noexcept { return m_index; }
    oqa::ITracer* Tracer() const noexcept { return m_tracer.Get(); }

private:
    oqa::Ptr<IRuleEnumerator> MakeEmptyRules();
    oqa::Ptr<oqa::IEnumerator> MakeRelativesEnumerator(std::span<const CategoryId> ids);

    oqa::Ptr<oqa::IServiceLocator> m_locator;
    oqa::Ptr<oqa::ITracer> m_tracer;
    std::shared_ptr<const DataIndex> m_index;
    oqa::Ptr<ICategoryFactory> m_categoryFactory;
    oqa::Ptr<ICategoryFactory2> m_categoryFactory2;
    oqa::Ptr<IRuleFactory> m_ruleFactory;
    const std::shared_ptr<const std::vector<const CategoryRecord*>> m_noRecords =
        std::make_shared<const std::vector<const CategoryRecord*>>();
};

}  // namespace fc::storage

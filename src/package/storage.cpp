/*
 * Serves the categories of an opened package, putting off the costly reading until somebody asks
 * for them. The first successful GetCategories builds the index under the lock, and later calls
 * reuse it and only make a new enumerator. The bases version is fixed at construction, so reading
 * it takes no lock.
 */
#include "package/storage.h"

#include <utility>

#include "framework/check.h"
#include "framework/errors.h"
#include "framework/interface_lookup.h"
#include "framework/trace_origins.h"
#include "package/index_constructor.h"

namespace fc::storage {

Storage::Storage(oqa::IServiceLocator* locator, oqa::IDataStorage* dataStorage,
                 std::vector<std::u16string> categoryFileNames, BasesVersion basesVersion,
                 std::shared_ptr<const AliasesStorage> aliases, ICategoryFactory* categoryFactory,
                 oqa::IXmlParserFactory* parserFactory)
    : m_locator(locator),
      m_tracer(oqa::GetInterface<oqa::ITracer>(locator)),
      m_categoryFactory(categoryFactory),
      m_parserFactory(parserFactory),
      m_dataStorage(dataStorage),
      m_categoryFileNames(std::move(categoryFileNames)),
      m_basesVersion(basesVersion),
      m_aliases(std::move(aliases)) {}

oqa::result_t Storage::GetCategories(oqa::IEnumerator** categories) noexcept try {
    if (!categories)
        return oqa::eInvalidArgument;
    std::shared_ptr<CategoryCreator> creator;
    std::shared_ptr<const std::vector<const CategoryRecord*>> records;
    {
        // The lock covers the build and the copying of the two shared pointers. The copies keep
        // both objects alive, so the enumerator can be made after the lock is released.
        const std::lock_guard lock(m_lock);
        if (!m_index)
            BuildIndex();
        creator = m_categoryCreator;
        records = m_allRecords;
    }
    *categories = creator->MakeEnumerator(std::move(records)).Detach();
    return oqa::sOk;
}
// The function is noexcept, so an exception from BuildIndex has to become a result code here. The
// lock is already released by then.
OQA_CATCH_RETURN(m_tracer.Get())

void Storage::BuildIndex() {
    auto index = std::make_shared<DataIndex>();
    IndexConstructor constructor(m_locator.Get(), m_categoryFactory.Get());
    OQA_CHECK(constructor.ConstructIndex(m_dataStorage.Get(), m_categoryFileNames,
                                         m_parserFactory.Get(), *index, m_aliases));

    // These are plain pointers into the index, so the index must outlive them and must not grow
    // after this point.
    auto records = std::make_shared<std::vector<const CategoryRecord*>>();
    records->reserve(index->Size());
    for (std::size_t i = 0; i < index->Size(); ++i)
        records->push_back(&index->At(i));
    auto creator =
        std::make_shared<CategoryCreator>(m_locator.Get(), index, m_categoryFactory.Get());

    // Everything that can fail is done. The names are dropped only now, because a retry after a
    // failed build needs them again.
    m_categoryFileNames.clear();
    m_index = std::move(index);
    m_allRecords = std::move(records);
    m_categoryCreator = std::move(creator);
}

oqa::result_t Storage::GetBasesVersion(BasesVersion* version) noexcept try {
    if (!version)
        return oqa::eInvalidArgument;
    // A zero release date means that no version is known, and the caller gets eNotFound.
    OQA_RETURN_CODE_IF_AT(m_tracer.Get(), origin::kStorage, origin::storage_line::kBasesVersionSet,
                          m_basesVersion.releaseDate == datetime_t(0),
                          "m_basesVersion.releaseDate != datetime_t(0)", oqa::eNotFound);
    *version = m_basesVersion;
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

}  // namespace fc::storage

#pragma once
// The storage object of an opened package. Its index file has been read; its category files
// are read on the first GetCategories, under the object's lock, into the category index.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fc/category_factory.h"
#include "fc/category_source2.h"
#include "framework/object_model.h"
#include "oqa/data_storage.h"
#include "oqa/ptr.h"
#include "oqa/service_locator.h"
#include "oqa/tracer.h"
#include "oqa/xml_parser.h"
#include "package/aliases_storage.h"
#include "package/category_creator.h"
#include "package/data_index.h"

namespace fc::storage {

class Storage final : public oqa::Object<Storage, ICategorySource2> {
public:
    // All interface pointers are borrowed; the object keeps its own references.
    Storage(oqa::IServiceLocator* locator, oqa::IDataStorage* dataStorage,
            std::vector<std::u16string> categoryFileNames, BasesVersion basesVersion,
            std::shared_ptr<const AliasesStorage> aliases, ICategoryFactory* categoryFactory,
            oqa::IXmlParserFactory* parserFactory);

    oqa::result_t GetCategories(oqa::IEnumerator** categories) noexcept override;
    oqa::result_t GetBasesVersion(BasesVersion* version) noexcept override;

private:
    // REQUIRES: m_lock held. On failure nothing changes, so the next call starts over.
    void BuildIndex();

    oqa::Ptr<oqa::IServiceLocator> m_locator;
    oqa::Ptr<oqa::ITracer> m_tracer;
    std::mutex m_lock;
    oqa::Ptr<ICategoryFactory> m_categoryFactory;
    oqa::Ptr<oqa::IXmlParserFactory> m_parserFactory;
    std::shared_ptr<CategoryCreator> m_categoryCreator;
    oqa::Ptr<oqa::IDataStorage> m_dataStorage;
    std::vector<std::u16string> m_categoryFileNames;
    const BasesVersion m_basesVersion;
    const std::shared_ptr<const AliasesStorage> m_aliases;
    std::shared_ptr<const DataIndex> m_index;
    // Every record of the index, in index order: what each enumerator walks.
    std::shared_ptr<const std::vector<const CategoryRecord*>> m_allRecords;
};

}  // namespace fc::storage

#pragma once
// Builds a package's category index from its category files and links children to parents.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fc/category_factory.h"
#include "oqa/data_storage.h"
#include "oqa/ptr.h"
#include "oqa/service_locator.h"
#include "oqa/tracer.h"
#include "oqa/xml_parser.h"
#include "package/aliases_storage.h"
#include "package/data_index.h"
#include "rules/rule_arena.h"
#include "rules/rule_builder.h"

namespace fc::storage {

class IndexConstructor {
public:
    // Takes the tracer from the locator and a rule factory, then an expression factory,
    // from the category factory; a failure throws CheckResultFailedException.
    IndexConstructor(oqa::IServiceLocator* locator, ICategoryFactory* categoryFactory);

    // Reads every file into `index`, in order, then links parents. A failing file is traced
    // ("Error constructing index: path = ...") and its code returned; exceptions from
    // reading a file pass through. On failure `index` holds a partial result.
    oqa::result_t ConstructIndex(oqa::IDataStorage* dataStorage,
                                 const std::vector<std::u16string>& fileNames,
                                 oqa::IXmlParserFactory* parserFactory, DataIndex& index,
                                 const std::shared_ptr<const AliasesStorage>& aliases);

    // Reads one category file into `index`. Throws CheckResultFailedException when the
    // parser cannot be made or the file cannot be parsed.
    oqa::result_t ReadCategoryFile(oqa::IDataStorage* dataStorage, std::u16string_view fileName,
                                   oqa::IXmlParserFactory* parserFactory, DataIndex& index,
                                   const std::shared_ptr<const AliasesStorage>& aliases);

private:
    // The builder of one index: into an arena the index keeps when the category factory
    // offers one, else through the factories.
    std::unique_ptr<RuleBuilder> MakeBuilder(DataIndex& index);
    oqa::result_t ReadCategoryFile(oqa::IDataStorage* dataStorage, std::u16string_view fileName,
                                   oqa::IXmlParserFactory* parserFactory, DataIndex& index,
                                   const std::shared_ptr<const AliasesStorage>& aliases,
                                   RuleBuilder& builder);

    oqa::Ptr<oqa::IServiceLocator> m_locator;
    oqa::Ptr<oqa::ITracer> m_tracer;
    oqa::Ptr<IRuleFactory> m_ruleFac;
    oqa::Ptr<IExpressionFactory2> m_exprFac;
    oqa::Ptr<fc::detail::IRuleArenaSource> m_arenaSource;
};

// Appends each record's id to the parent list of each of its children. A child id that
// names no record is traced and gives 0x80000151 (links made so far stay). Never throws.
oqa::result_t LinkParentAndChildCategories(DataIndex& index, oqa::ITracer* tracer) noexcept;

}  // namespace fc::storage

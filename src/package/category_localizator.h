#pragma once
// CategoryLocalizator: localized category names, read per locale from
// <root>/<locale>/<file> and cached per locale.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "fc/localization.h"
#include "framework/object_model.h"
#include "oqa/creation_parameters.h"
#include "oqa/tracer.h"
#include "oqa/xml_parser.h"
#include "package/localization_file_handler.h"

namespace fc::storage {

class CategoryLocalizator final : public oqa::Object<CategoryLocalizator, ICategoryLocalizator> {
public:
    // Takes the tracer and the XML parser factory (a missing one throws). `dataStorage`,
    // when given, serves every file read: the files' full paths are its names.
    CategoryLocalizator(oqa::IServiceLocator* locator, CategoryLocalizatorSettings settings,
                        oqa::IDataStorage* dataStorage);

    oqa::result_t Localize(const std::string& locale, const CategoryId& id, std::u16string* name,
                           std::u16string* description) noexcept override;

private:
    struct LoadedFile {
        std::shared_ptr<const LocalizationTable> table;
        std::string locale;
    };

    // Copies the entry out when the locale's table is cached and holds the id.
    bool CopyCachedEntry(const std::string& locale, const CategoryId& id, std::u16string& name,
                         std::u16string& description) const;
    std::optional<std::u16string> FindLocalizationFile(const std::string& locale) const;
    LoadedFile ReadLocalizationFile(const std::u16string& path) const;

    oqa::Ptr<oqa::IServiceLocator> m_serviceLocator;
    oqa::Ptr<oqa::ITracer> m_tracer;
    oqa::Ptr<oqa::IXmlParserFactory> m_parserFactory;
    CategoryLocalizatorSettings m_settings;
    // Lowercased locale to its table; grows by one table per locale loaded, never shrinks.
    std::map<std::string, std::shared_ptr<const LocalizationTable>> m_cache;
    oqa::Ptr<oqa::IDataStorage> m_dataStorage;
};

// The class-table creator: settings are required (0x80000101 without them).
oqa::Ptr<oqa::IObject> CreateCategoryLocalizator(const oqa::CreationParameters& parameters);

}  // namespace fc::storage

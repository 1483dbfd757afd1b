/*
 * Answers a lookup from the cached table of its locale, or else finds, parses and caches that
 * locale's file and looks again. The lowered locale is the cache key, the directory name and the
 * value the file's own locale must match. Helpers report failures by throwing, and Localize turns
 * them into result codes at its boundary. The outputs are written in one place, CopyCachedEntry,
 * and only on success.
 */
#include "package/category_localizator.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/check.h"
#include "framework/errors.h"
#include "framework/exception.h"
#include "framework/interface_lookup.h"
#include "framework/trace.h"
#include "package/data_storage_utils.h"
#include "package/feed_reader_to_parser.h"
#include "package/localization_parser_factory.h"
#include "package/localization_paths.h"
#include "package/multiple_files_reader.h"

namespace fc::storage {

// A null data storage is accepted: ReadLocalizationFile then opens one for the directory of each
// file it reads.
CategoryLocalizator::CategoryLocalizator(oqa::IServiceLocator* locator,
                                         CategoryLocalizatorSettings settings,
                                         oqa::IDataStorage* dataStorage)
    : m_serviceLocator(locator),
      m_tracer(oqa::GetInterface<oqa::ITracer>(locator)),
      m_parserFactory(detail::GetLocalizationParserFactory(locator)),
      m_settings(std::move(settings)),
      m_dataStorage(dataStorage) {}

oqa::result_t CategoryLocalizator::Localize(const std::string& locale, const CategoryId& id,
                                            std::u16string* name,
                                            std::u16string* description) noexcept try {
    if (!name || !description)
        return oqa::eInvalidArgument;
    // The locale becomes a directory name: refuse anything that could leave the root.
    if (!IsPlainLocaleName(locale)) {
        OQA_THROW_CODE_MSG(oqa::eInvalidArgument,
                           "Locale is not a plain directory name: '" + locale + "'");
    }
    // Lowered once, before the first lookup, so that spellings such as "en-US" and "en-us" share
    // one table and one directory.
    const std::string lowered = LowercaseLocale(locale);
    if (CopyCachedEntry(lowered, id, *name, *description))
        return oqa::sOk;

    const std::optional<std::u16string> path = FindLocalizationFile(lowered);
    if (!path) {
        OQA_THROW_CODE_MSG(oqa::eNotFound, "No localization file for locale: " + lowered);
    }
    LoadedFile loaded = ReadLocalizationFile(*path);
    // Checked before the table is cached, so that a file put into the wrong directory cannot serve
    // its names under this locale.
    if (LowercaseLocale(loaded.locale) != lowered) {
        OQA_THROW_CODE_MSG(oqa::eUnexpected, "Localization file is for locale '" + loaded.locale +
                                                 "', not '" + lowered + "'");
    }
    m_cache.emplace(lowered, std::move(loaded.table));
    // A file that was read but has no entry for the id gives 1, not an error, and both outputs
    // keep their old values.
    return CopyCachedEntry(lowered, id, *name, *description) ? oqa::sOk : oqa::sFalse;
}
OQA_CATCH_RETURN(m_tracer.Get())

bool CategoryLocalizator::CopyCachedEntry(const std::string& locale, const CategoryId& id,
                                          std::u16string& name, std::u16string& description) const {
    // False stands for two cases the caller does not tell apart here: no table for the locale, or
    // a table without the id.
    const auto table = m_cache.find(locale);
    if (table == m_cache.end())
        return false;
    const auto entry = table->second->find(id);
    if (entry == table->second->end())
        return false;
    // Copy both before touching the outputs, so that a failure leaves them unchanged.
    std::u16string localizedName = entry->second.name;
    std::u16string localizedDescription = entry->second.description;
    // Swapping strings cannot throw, so name and description change together or not at all.
    name.swap(localizedName);
    description.swap(localizedDescription);
    return true;
}

std::optional<std::u16string> CategoryLocalizator::FindLocalizationFile(
    const std::string& locale) const {
    const std::u16string directory = LocaleDirectory(m_settings.localizationRoot, locale);
    // The order is the priority: the configured name wins over the two fixed ones. If only
    // localization.xml exists, two misses are traced before the hit.
    const std::array<std::u16string_view, 3> candidates = {
        m_settings.localizationFileName, u"localization.xms", u"localization.xml"};
    for (const std::u16string_view name : candidates) {
        std::u16string path = JoinFileName(directory, name);
        // The opening quote is never closed: hosts' log tooling matches these lines as they are.
        if (IsExistingFile(path)) {
            oqa::TraceRecord(m_tracer.Get(), oqa::trace_level::Info)
                << "Found Localization file, filename=" << '"' << path;
            return path;
        }
        oqa::TraceRecord(m_tracer.Get(), oqa::trace_level::Info)
            << "Localization file does not exist, filename=" << '"' << path;
    }
    return std::nullopt;
}

CategoryLocalizator::LoadedFile CategoryLocalizator::ReadLocalizationFile(
    const std::u16string& path) const {
    // A given storage is asked for the full path. Without one, a storage is opened on the file's
    // directory and asked for the bare name: "C:\loc\en-us\localization.xml" becomes
    // "C:\loc\en-us" and "localization.xml".
    oqa::Ptr<oqa::IDataStorage> storage = m_dataStorage;
    std::u16string fileName = path;
    if (!storage) {
        SplitPathResult split = SplitPath(path);
        OQA_CHECK(CreateDataStorage(m_serviceLocator.Get(), split.directory, storage));
        fileName = std::move(split.fileName);
    }

    const oqa::Ptr<MultipleFilesReader> reader = oqa::MakeObject<MultipleFilesReader>(
        m_serviceLocator.Get(), storage.Get(), std::vector<std::u16string>{fileName});
    // The size of the first entry is passed to the feed below, so there must be exactly one.
    if (reader->Sizes().size() != 1) {
        OQA_THROW_CODE_MSG(oqa::eUnspecified, "Unexpected number of localization files");
    }

    // Declared before the parser, which receives its address: locals are destroyed in reverse
    // order, so the parser reference is released while the handler still exists.
    LocalizationFileHandler handler(m_tracer.Get());
    oqa::Ptr<oqa::IXmlParser> parser;
    OQA_CHECK(m_parserFactory->CreateParser(&handler, parser.Ref()));
    if (!parser)
        OQA_THROW_CODE(oqa::eUnexpected);
    // The size lets a parser that lends its buffer take a small file in one piece. A failed feed
    // throws here, so the handler's table and locale are taken only after a complete parse.
    OQA_CHECK(
        FeedReaderToParser(reader.Get(), parser.Get(), m_tracer.Get(), reader->Sizes().front()));
    return {handler.Table(), handler.Locale()};
}

oqa::Ptr<oqa::IObject> CreateCategoryLocalizator(const oqa::CreationParameters& parameters) {
    if (!parameters.settings) {
        OQA_THROW_CODE_MSG(oqa::eSettingsRequired, "Category localizator settings are required");
    }
    // The cast checks no type: the caller must have pointed the settings at a
    // CategoryLocalizatorSettings. The new object keeps its own copy.
    const auto& settings = *static_cast<const CategoryLocalizatorSettings*>(parameters.settings);
    return oqa::MakeObject<CategoryLocalizator>(parameters.serviceLocator, settings,
                                                parameters.dataStorage);
}

}  // namespace fc::storage

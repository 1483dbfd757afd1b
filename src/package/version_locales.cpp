/*
 * Loads the list of locale names once, in the constructor, and then serves it from memory. The
 * creator checks that settings are present and builds the object. The constructor wires an XML
 * parser factory to a VersionLocalesFileHandler, runs the read from storage or disk, and takes the
 * collected names.
 */
#include "package/version_locales.h"

#include "framework/check.h"
#include "framework/exception.h"
#include "framework/interface_lookup.h"
#include "framework/trace.h"
#include "package/localization_parser_factory.h"
#include "package/read_helpers.h"
#include "package/version_locales_file_handler.h"

namespace fc::storage {

VersionLocales::VersionLocales(oqa::IServiceLocator* locator,
                               const VersionLocalesSettings& settings,
                               oqa::IDataStorage* dataStorage) {
    const oqa::Ptr<oqa::ITracer> tracer = oqa::GetInterface<oqa::ITracer>(locator);
    oqa::TraceRecord(tracer.Get(), oqa::trace_level::Info)
        << "versionLocalesPath: " << settings.versionLocalesPath;

    const oqa::Ptr<oqa::IXmlParserFactory> parserFactory =
        detail::GetLocalizationParserFactory(locator);
    VersionLocalesFileHandler handler(tracer.Get());
    if (dataStorage) {
        ReadXmlFileFromStorage(locator, dataStorage, settings.versionLocalesPath,
                               parserFactory.Get(), &handler);
    } else {
        ReadXmlFile(locator, settings.versionLocalesPath, parserFactory.Get(), &handler);
    }
    // Moved out only after the read has returned: a read that throws leaves the constructor, so no
    // object with a partial list comes into being.
    m_locales = handler.TakeLocales();
}

// The span refers to m_locales itself, so it is valid only while this object lives. A null out
// pointer gives eInvalidArgument.
oqa::result_t VersionLocales::GetVersionLocales(std::span<const std::u16string>* locales) noexcept {
    if (!locales)
        return oqa::eInvalidArgument;
    *locales = m_locales;
    return oqa::sOk;
}

oqa::Ptr<oqa::IObject> CreateVersionLocales(const oqa::CreationParameters& parameters) {
    if (!parameters.settings) {
        OQA_THROW_CODE_MSG(oqa::eSettingsRequired, "Version locales settings are required");
    }
    // The cast is unchecked: the caller must pass settings that really are VersionLocalesSettings.
    const auto& settings = *static_cast<const VersionLocalesSettings*>(parameters.settings);
    return oqa::MakeObject<VersionLocales>(parameters.serviceLocator, settings,
                                           parameters.dataStorage);
}

}  // namespace fc::storage

/*
 * Fetches the XML parser factory through the service locator and turns each failed lookup into an
 * exception, so the pointer returned is never null.
 */
#include "package/localization_parser_factory.h"

#include "framework/check.h"

namespace fc::storage::detail {

oqa::Ptr<oqa::IXmlParserFactory> GetLocalizationParserFactory(oqa::IServiceLocator* locator) {
    oqa::Ptr<oqa::IXmlParserFactory> factory;
    const oqa::result_t code =
        locator ? locator->GetInterface(oqa::IXmlParserFactory::Id, oqa::IXmlParserFactory::Key,
                                        factory.RefVoid())
                : oqa::eInvalidArgument;
    // A lookup that reports success but leaves the pointer null counts as eNotFound.
    OQA_CHECK_DESCRIBED((OQA_FAILED(code) || factory) ? code : oqa::eNotFound,
                        "Get IXmlParserFactory");
    return factory;
}

}  // namespace fc::storage::detail

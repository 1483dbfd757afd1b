#pragma once
// The XML parser factory of the localization readers.

#include "oqa/ptr.h"
#include "oqa/service_locator.h"
#include "oqa/xml_parser.h"

namespace fc::storage::detail {

// The host's XML parser factory; a failed lookup throws CheckResultFailedException
// described "Get IXmlParserFactory" with the locator's result.
oqa::Ptr<oqa::IXmlParserFactory> GetLocalizationParserFactory(oqa::IServiceLocator* locator);

}  // namespace fc::storage::detail

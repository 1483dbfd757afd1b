#pragma once
// Reading one XML package file into a handler: open it through the host's data storage,
// stream it (unpacking ".xms") and push it through a parser of the host's factory.
//
// Both functions throw on failure: CheckResultFailedException carrying the failing code and
// a description that names the file. An exception thrown by the handler passes through.

#include <string_view>

#include "oqa/data_storage.h"
#include "oqa/service_locator.h"
#include "oqa/xml_parser.h"

namespace fc::storage {

// `path` is a full path: its directory becomes a data storage (SplitPath rules).
void ReadXmlFile(oqa::IServiceLocator* locator, std::u16string_view path,
                 oqa::IXmlParserFactory* parserFactory, oqa::IXmlHandler* handler);

// `fileName` is looked up in `dataStorage`.
void ReadXmlFileFromStorage(oqa::IServiceLocator* locator, oqa::IDataStorage* dataStorage,
                            std::u16string_view fileName, oqa::IXmlParserFactory* parserFactory,
                            oqa::IXmlHandler* handler);

}  // namespace fc::storage

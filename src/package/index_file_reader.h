#pragma once
// Reading a package's index file (the first step of opening a package).

#include <string>
#include <string_view>
#include <vector>

#include "fc/category_source2.h"
#include "oqa/data_storage.h"
#include "oqa/service_locator.h"
#include "oqa/xml_parser.h"
#include "package/aliases_storage.h"

namespace fc::storage {

// Reads `indexFileName` from `dataStorage` into the three results (appending to the names
// and aliases, setting the release date when the file gives one). Any failure throws (as
// ReadXmlFileFromStorage does); the results are then partly filled and must be dropped.
// A package without a release date is no failure: it is traced and the date stays 0.
void ReadIndexFile(oqa::IServiceLocator* locator, oqa::IDataStorage* dataStorage,
                   std::u16string_view indexFileName, oqa::IXmlParserFactory* parserFactory,
                   std::vector<std::u16string>& categoryFileNames, BasesVersion& basesVersion,
                   AliasesStorage& aliases);

// The names joined by ", ", for trace lines.
std::u16string JoinFileNames(const std::vector<std::u16string>& names);

}  // namespace fc::storage

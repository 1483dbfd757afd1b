/*
 * Runs an IndexFileHandler over the index file and then traces what it collected: the release
 * date, or an error line when there is none, and the list of category files.
 */
#include "package/index_file_reader.h"

#include "framework/interface_lookup.h"
#include "framework/trace.h"
#include "package/index_file_handler.h"
#include "package/read_helpers.h"

namespace fc::storage {

// The separator goes before each name but the first, so {"a", "b"} gives "a, b", a single name is
// returned unchanged and an empty list gives an empty string.
std::u16string JoinFileNames(const std::vector<std::u16string>& names) {
    std::u16string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            joined += u", ";
        joined += names[i];
    }
    return joined;
}

void ReadIndexFile(oqa::IServiceLocator* locator, oqa::IDataStorage* dataStorage,
                   std::u16string_view indexFileName, oqa::IXmlParserFactory* parserFactory,
                   std::vector<std::u16string>& categoryFileNames, BasesVersion& basesVersion,
                   AliasesStorage& aliases) {
    const oqa::Ptr<oqa::ITracer> tracer = oqa::GetInterface<oqa::ITracer>(locator);
    oqa::TraceRecord(tracer.Get(), oqa::trace_level::Info)
        << "Open file categorizer package. Index file: " << indexFileName;

    IndexFileHandler handler(tracer.Get(), categoryFileNames, basesVersion, aliases);
    ReadXmlFileFromStorage(locator, dataStorage, indexFileName, parserFactory, &handler);

    // Looks at the value after the read, so the caller should pass it in as 0: an older date would
    // hide that this file gave none.
    if (basesVersion.releaseDate == 0) {
        oqa::TraceRecord(tracer.Get(), oqa::trace_level::Error)
            << "Failed getting bases version failed for index file: " << indexFileName;
    } else {
        oqa::TraceRecord(tracer.Get(), oqa::trace_level::Info)
            << "Bases version: " << basesVersion.releaseDate;
    }
    // The handler appends, so the count and the list also cover names that were in the vector
    // before the call.
    oqa::TraceRecord(tracer.Get(), oqa::trace_level::Info)
        << "Package contains " << static_cast<std::uint64_t>(categoryFileNames.size())
        << " files with categories: " << JoinFileNames(categoryFileNames);
}

}  // namespace fc::storage

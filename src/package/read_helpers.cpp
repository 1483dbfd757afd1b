/*
 * Streams one XML file into a handler. ReadXmlFile makes a data storage for the file's directory
 * and passes the bare name on to ReadXmlFileFromStorage, which wraps the file in a one-entry
 * MultipleFilesReader, creates a parser bound to the handler and feeds one to the other. Failing
 * result codes become exceptions through Fail.
 */
#include "package/read_helpers.h"

#include <string>
#include <vector>

#include "framework/check.h"
#include "framework/interface_lookup.h"
#include "framework/text.h"
#include "framework/trace_origins.h"
#include "package/data_storage_utils.h"
#include "package/feed_reader_to_parser.h"
#include "package/multiple_files_reader.h"

namespace fc::storage {

namespace {

[[noreturn]] void Fail(oqa::result_t rc, int line, const char* what, std::u16string_view name) {
    throw oqa::CheckResultFailedException(origin::kReadHelpers, line, rc,
                                          what + oqa::Utf16ToUtf8Lossy(name));
}

}  // namespace

void ReadXmlFile(oqa::IServiceLocator* locator, std::u16string_view path,
                 oqa::IXmlParserFactory* parserFactory, oqa::IXmlHandler* handler) {
    const SplitPathResult parts = SplitPath(path);
    oqa::Ptr<oqa::IDataStorage> dataStorage;
    const oqa::result_t rc = CreateDataStorage(locator, parts.directory, dataStorage);
    if (rc != oqa::sOk)
        Fail(rc, origin::read_helpers_line::kCreateDataStorage,
             "Failed to create data storage for file: ", path);
    ReadXmlFileFromStorage(locator, dataStorage.Get(), parts.fileName, parserFactory, handler);
}

void ReadXmlFileFromStorage(oqa::IServiceLocator* locator, oqa::IDataStorage* dataStorage,
                            std::u16string_view fileName, oqa::IXmlParserFactory* parserFactory,
                            oqa::IXmlHandler* handler) {
    // The reader's constructor opens and measures the file, so a file that cannot be opened throws
    // here, before a parser is created.
    const oqa::Ptr<MultipleFilesReader> reader = oqa::MakeObject<MultipleFilesReader>(
        locator, dataStorage, std::vector<std::u16string>{std::u16string(fileName)});
    if (reader->Sizes().size() != 1) {
        Fail(oqa::eUnspecified, origin::read_helpers_line::kFileSize,
             "Failed to obtain file size for file: ", fileName);
    }

    oqa::Ptr<oqa::IXmlParser> parser;
    oqa::result_t rc = parserFactory->CreateParser(handler, parser.Ref());
    // Success without a parser is reported as eUnexpected, because the feed loop below needs one.
    if (OQA_FAILED(rc) || !parser) {
        Fail(OQA_FAILED(rc) ? rc : oqa::eUnexpected, origin::read_helpers_line::kCreateParser,
             "Failed to create XML parser for file: ", fileName);
    }

    const oqa::Ptr<oqa::ITracer> tracer = oqa::GetInterface<oqa::ITracer>(locator);
    // The size passed on is the unpacked one, which matches the bytes the reader delivers for a
    // packed file.
    rc = FeedReaderToParser(reader.Get(), parser.Get(), tracer.Get(), reader->Sizes().front());
    // Only failure codes throw here; a success code other than sOk is accepted, unlike after
    // CreateDataStorage.
    if (OQA_FAILED(rc))
        Fail(rc, origin::read_helpers_line::kProcessFile, "Failed to process file: ", fileName);
}

}  // namespace fc::storage

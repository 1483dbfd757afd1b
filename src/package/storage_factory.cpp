/*
 * Turns an index file or a list of category files into a Storage object. The public methods check
 * their arguments and lead to one of two private ones: OpenPackage, which reads the index file at
 * once, and OpenCategoryFiles, which has no index file to read. The file system variants first
 * open the directory as a data storage and then go on with bare file names, just as the data
 * storage variants do. Failures inside travel as exceptions and become result codes at the public
 * methods.
 */
#include "package/storage_factory.h"

#include <memory>
#include <utility>

#include "framework/check.h"
#include "framework/errors.h"
#include "framework/interface_lookup.h"
#include "framework/trace.h"
#include "framework/trace_origins.h"
#include "package/aliases_storage.h"
#include "package/data_storage_utils.h"
#include "package/index_file_reader.h"
#include "package/storage.h"

namespace fc::storage {

namespace {

oqa::Ptr<oqa::IXmlParserFactory> GetXmlParserFactory(oqa::IServiceLocator* locator) {
    oqa::Ptr<oqa::IXmlParserFactory> factory;
    const oqa::result_t rc = locator->GetInterface(oqa::IXmlParserFactory::Id,
                                                   oqa::IXmlParserFactory::Key, factory.RefVoid());
    // A call that succeeds but yields no object is treated as a failure too, reported as
    // eNotFound. Callers can therefore use the returned pointer without testing it.
    if (OQA_FAILED(rc) || !factory) {
        throw oqa::CheckResultFailedException(
            origin::kStorageFactory, origin::storage_factory_line::kParserFactory,
            OQA_FAILED(rc) ? rc : oqa::eNotFound, "Get IXmlParserFactory");
    }
    return factory;
}

oqa::Ptr<oqa::IDataStorage> OpenDirectory(oqa::IServiceLocator* locator,
                                          std::u16string_view directory) {
    oqa::Ptr<oqa::IDataStorage> dataStorage;
    oqa::CheckResult(CreateDataStorage(locator, directory, dataStorage), origin::kStorageFactory,
                     origin::storage_factory_line::kCreateDataStorage);
    return dataStorage;
}

// For the file system the names are the full paths as received, since tracing comes before they
// are split.
void TraceReceivedFiles(oqa::ITracer* tracer, const std::vector<std::u16string>& names,
                        const char* source) {
    oqa::TraceRecord(tracer, oqa::trace_level::Info)
        << "Received " << static_cast<std::uint64_t>(names.size()) << " files with categories from "
        << source << ": " << JoinFileNames(names);
}

}  // namespace

StorageFactory::StorageFactory(oqa::IServiceLocator* locator)
    : m_locator(locator),
      m_tracer(oqa::GetInterface<oqa::ITracer>(locator)),
      m_categoryFactory(oqa::GetInterface<ICategoryFactory>(locator)) {}

oqa::result_t StorageFactory::OpenCategoryFilesFromDataStorage(
    oqa::IDataStorage* dataStorage, const std::vector<std::u16string>& fileNames,
    ICategorySource2** storage) noexcept try {
    // Traced before the arguments are checked, so a refused call shows up in the trace as well.
    TraceReceivedFiles(m_tracer.Get(), fileNames, "data storage");
    // On failure nothing is written to *storage. On success Detach hands the caller the reference,
    // which the caller must release.
    if (!dataStorage || !storage)
        return oqa::eInvalidArgument;
    *storage = OpenCategoryFiles(dataStorage, fileNames).Detach();
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

oqa::result_t StorageFactory::OpenPackageFromDataStorage(oqa::IDataStorage* dataStorage,
                                                         std::u16string_view indexFileName,
                                                         ICategorySource2** storage) noexcept try {
    oqa::TraceRecord(m_tracer.Get(), oqa::trace_level::Info)
        << "Received file categorizer package from data storage. Index file: " << indexFileName;
    if (!dataStorage || !storage)
        return oqa::eInvalidArgument;
    *storage = OpenPackage(dataStorage, indexFileName).Detach();
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

oqa::result_t StorageFactory::OpenPackageFromFileSystem(std::u16string_view indexFilePath,
                                                        ICategorySource2** storage) noexcept try {
    oqa::TraceRecord(m_tracer.Get(), oqa::trace_level::Info)
        << "Received file categorizer package from filesystem. Index file: " << indexFilePath;
    if (!storage)
        return oqa::eInvalidArgument;
    // The directory becomes the data storage, and the index file is then looked up in it by its
    // bare name.
    const SplitPathResult parts = SplitPath(indexFilePath);
    // This reference ends with the function. The Storage object holds its own, which it needs
    // later to read the category files.
    const oqa::Ptr<oqa::IDataStorage> dataStorage = OpenDirectory(m_locator.Get(), parts.directory);
    *storage = OpenPackage(dataStorage.Get(), parts.fileName).Detach();
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

oqa::result_t StorageFactory::OpenCategoryFilesFromFileSystem(
    const std::vector<std::u16string>& filePaths, ICategorySource2** storage) noexcept try {
    TraceReceivedFiles(m_tracer.Get(), filePaths, "filesystem");
    if (!storage)
        return oqa::eInvalidArgument;
    // With no path there is no directory to open; reading some default one would be a guess.
    if (filePaths.empty()) {
        // This test must stay ahead of PathsEqualityCheck, which takes the first path without
        // looking whether there is one.
        throw oqa::CheckResultFailedException(origin::kStorageFactory,
                                              origin::storage_factory_line::kNoCategoryFiles,
                                              oqa::eInvalidArgument, "No category files given");
    }
    // A Storage object reads all its files from one data storage, so paths from two directories
    // cannot be served together. The check also has to come before the split below, which drops
    // the directories: two files of the same name in different directories would otherwise become
    // one name given twice.
    const std::u16string directory = PathsEqualityCheck(filePaths);
    std::vector<std::u16string> fileNames;
    fileNames.reserve(filePaths.size());
    // Order and duplicates are kept as the caller gave them.
    for (const std::u16string& path : filePaths)
        fileNames.push_back(SplitPath(path).fileName);

    const oqa::Ptr<oqa::IDataStorage> dataStorage = OpenDirectory(m_locator.Get(), directory);
    *storage = OpenCategoryFiles(dataStorage.Get(), std::move(fileNames)).Detach();
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

oqa::Ptr<ICategorySource2> StorageFactory::OpenCategoryFiles(
    oqa::IDataStorage* dataStorage, std::vector<std::u16string> fileNames) {
    // Fetched before the object is made, so a missing parser factory fails the opening call and
    // not the first GetCategories.
    const oqa::Ptr<oqa::IXmlParserFactory> parserFactory = GetXmlParserFactory(m_locator.Get());
    // Without an index file there is neither a bases version nor any alias, so both are passed in
    // their default state.
    return oqa::MakeObject<Storage>(m_locator.Get(), dataStorage, std::move(fileNames),
                                    BasesVersion{}, std::make_shared<const AliasesStorage>(),
                                    m_categoryFactory.Get(), parserFactory.Get());
}

// Reads the index file during the call, while the category files it names wait for the first
// GetCategories.
oqa::Ptr<ICategorySource2> StorageFactory::OpenPackage(oqa::IDataStorage* dataStorage,
                                                       std::u16string_view indexFileName) {
    const oqa::Ptr<oqa::IXmlParserFactory> parserFactory = GetXmlParserFactory(m_locator.Get());
    // The aliases can be changed only while the index file is read. Storage takes them as a
    // pointer to const.
    auto aliases = std::make_shared<AliasesStorage>();
    std::vector<std::u16string> categoryFileNames;
    BasesVersion basesVersion;
    ReadIndexFile(m_locator.Get(), dataStorage, indexFileName, parserFactory.Get(),
                  categoryFileNames, basesVersion, *aliases);
    return oqa::MakeObject<Storage>(m_locator.Get(), dataStorage, std::move(categoryFileNames),
                                    basesVersion, std::move(aliases), m_categoryFactory.Get(),
                                    parserFactory.Get());
}

// REQUIRES: paths is not empty. The loop compares the first path with itself too, which is
// harmless, and a single path therefore always passes.
std::u16string PathsEqualityCheck(const std::vector<std::u16string>& paths) {
    std::u16string directory = SplitPath(paths.front()).directory;
    for (const std::u16string& path : paths) {
        if (SplitPath(path).directory != directory) {
            throw oqa::CheckResultFailedException(
                origin::kStorageFactory, origin::storage_factory_line::kOneDirectory,
                oqa::eInvalidArgument, "PathsEqualityCheck failed");
        }
    }
    return directory;
}

// Nothing is caught here, so an exception from the constructor, such as for a missing tracer or
// category factory, reaches the caller of this function.
oqa::Ptr<oqa::IObject> CreateStorageFactory(const oqa::CreationParameters& parameters) {
    return oqa::MakeObject<StorageFactory>(parameters.serviceLocator);
}

}  // namespace fc::storage

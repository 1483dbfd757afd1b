#pragma once
// The exported storage factory (class 0x4C772D56), through which hosts open packages.

#include <string>
#include <string_view>
#include <vector>

#include "fc/category_factory.h"
#include "fc/storage_factory.h"
#include "framework/object_model.h"
#include "oqa/creation_parameters.h"
#include "oqa/ptr.h"
#include "oqa/service_locator.h"
#include "oqa/tracer.h"

namespace fc::storage {

class StorageFactory final : public oqa::Object<StorageFactory, IStorageFactory> {
public:
    // Takes the tracer and the category factory from the locator; a missing one throws.
    explicit StorageFactory(oqa::IServiceLocator* locator);

    oqa::result_t OpenCategoryFilesFromDataStorage(oqa::IDataStorage* dataStorage,
                                                   const std::vector<std::u16string>& fileNames,
                                                   ICategorySource2** storage) noexcept override;
    oqa::result_t OpenPackageFromDataStorage(oqa::IDataStorage* dataStorage,
                                             std::u16string_view indexFileName,
                                             ICategorySource2** storage) noexcept override;
    oqa::result_t OpenPackageFromFileSystem(std::u16string_view indexFilePath,
                                            ICategorySource2** storage) noexcept override;
    oqa::result_t OpenCategoryFilesFromFileSystem(const std::vector<std::u16string>& filePaths,
                                                  ICategorySource2** storage) noexcept override;

private:
    oqa::Ptr<ICategorySource2> OpenCategoryFiles(oqa::IDataStorage* dataStorage,
                                                 std::vector<std::u16string> fileNames);
    oqa::Ptr<ICategorySource2> OpenPackage(oqa::IDataStorage* dataStorage,
                                           std::u16string_view indexFileName);

    oqa::Ptr<oqa::IServiceLocator> m_locator;
    oqa::Ptr<oqa::ITracer> m_tracer;
    oqa::Ptr<ICategoryFactory> m_categoryFactory;
};

// The class-table creator: a StorageFactory on the parameters' service locator.
oqa::Ptr<oqa::IObject> CreateStorageFactory(const oqa::CreationParameters& parameters);

// Throws CheckResultFailedException (0x80000046, "PathsEqualityCheck failed") unless every
// path lies in the directory of the first (compared exactly); returns that directory.
std::u16string PathsEqualityCheck(const std::vector<std::u16string>& paths);

}  // namespace fc::storage

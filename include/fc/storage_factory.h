#pragma once
// The storage factory (class 0x4C772D56): opens category packages. A package is given by
// its index file or directly by its category files, as file-system paths or as names in a
// data storage the host opened. Opening reads the index file at once; the category files
// are read on the first ICategorySource::GetCategories of the storage object.
//
// Every method stores a new storage object (one reference) in its last argument and
// returns 0; on failure it returns the code and leaves the out-parameter unwritten. The
// data storage argument is borrowed; the storage object keeps its own reference.
// Stateless and thread-safe: each call opens the package anew.

#include <string>
#include <string_view>
#include <vector>

#include "fc/category_source2.h"
#include "oqa/data_storage.h"
#include "oqa/object.h"

namespace fc {

struct IStorageFactory : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x4DD7FD48;
    // Category files named inside `dataStorage`; no index file, so no aliases and no
    // release date. An empty list opens a package without categories.
    virtual oqa::result_t OpenCategoryFilesFromDataStorage(
        oqa::IDataStorage* dataStorage, const std::vector<std::u16string>& fileNames,
        ICategorySource2** storage) noexcept = 0;  // slot 3
    // The index file named inside `dataStorage`; the category files it links lie there too.
    virtual oqa::result_t OpenPackageFromDataStorage(
        oqa::IDataStorage* dataStorage, std::u16string_view indexFileName,
        ICategorySource2** storage) noexcept = 0;  // slot 4
    // The index file at a file-system path; its directory becomes the package's storage.
    virtual oqa::result_t OpenPackageFromFileSystem(
        std::u16string_view indexFilePath,
        ICategorySource2** storage) noexcept = 0;  // slot 5
    // Category files at file-system paths, all in one directory (compared exactly, else
    // 0x80000046). An empty list is refused with 0x80000046.
    virtual oqa::result_t OpenCategoryFilesFromFileSystem(
        const std::vector<std::u16string>& filePaths,
        ICategorySource2** storage) noexcept = 0;  // slot 6

protected:
    ~IStorageFactory() = default;
};

}  // namespace fc

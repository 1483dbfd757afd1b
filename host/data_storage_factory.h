#pragma once
// Creates data storages over directories of the file system. Thread-safe.

#include "framework/object_model.h"
#include "oqa/data_storage.h"

namespace fc::host {

class DataStorageFactory final : public oqa::Object<DataStorageFactory, oqa::IDataStorageFactory> {
public:
    // The directory is opened now; an empty path is the current directory. A missing
    // directory (or a path through a file) gives 0x80010103 ("Path not found").
    oqa::result_t CreateDataStorage(const char16_t* directory,
                                    oqa::IDataStorage** storage) noexcept override;
};

}  // namespace fc::host

#pragma once
// Remembers which files the module opens through the host's data storages, so that the
// CLI can name the file a failure happened in. It wraps the host's data storage factory:
// every storage it makes records the names opened through it, then defers to the real one.

#include <mutex>
#include <string>
#include <vector>

#include "framework/object_model.h"
#include "oqa/data_storage.h"

namespace fcat {

class OpenedFiles {
public:
    void Add(std::string path);
    // The file opened last, or empty.
    std::string Last() const;
    // Every file opened, in order, each once.
    std::vector<std::string> All() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_paths;
};

class RecordingDataStorageFactory final
    : public oqa::Object<RecordingDataStorageFactory, oqa::IDataStorageFactory> {
public:
    RecordingDataStorageFactory(oqa::Ptr<oqa::IDataStorageFactory> inner, OpenedFiles& opened);
    oqa::result_t CreateDataStorage(const char16_t* directory,
                                    oqa::IDataStorage** storage) noexcept override;

private:
    oqa::Ptr<oqa::IDataStorageFactory> m_inner;
    OpenedFiles& m_opened;
};

}  // namespace fcat

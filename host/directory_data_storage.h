#pragma once
// A data storage over one directory of the file system. Files are opened read-only,
// relative to the directory, and never outside it: names are checked by
// CheckStorageName and resolved beneath the directory, so a symbolic link that points
// out of it is refused as well. Thread-safe.

#include "framework/object_model.h"
#include "host/unique_fd.h"
#include "oqa/data_storage.h"

namespace fc::host {

class DirectoryDataStorage final : public oqa::Object<DirectoryDataStorage, oqa::IDataStorage> {
public:
    // Takes ownership of a descriptor of the directory.
    explicit DirectoryDataStorage(UniqueFd directory) noexcept;

    // ReadOnly only (ReadWrite: 0x80000042 "Not supported"). A name that would leave the
    // directory: 0x80000045; a missing file: 0x80010102 ("File not found"); a name that
    // is not valid UTF-16: 0x80010109; not a regular file: 0x80000045.
    oqa::result_t Open(const char16_t* name, oqa::storage::AccessMode mode,
                       oqa::IIO** io) noexcept override;

private:
    UniqueFd m_directory;
};

}  // namespace fc::host

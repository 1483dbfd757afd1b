/*
 * Turns a UTF-16 directory path into a storage object that owns an open descriptor of it. Later
 * opens go through that descriptor, so they still reach the same directory after it is renamed.
 */
#include "host/data_storage_factory.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "framework/errors.h"
#include "framework/text.h"
#include "host/directory_data_storage.h"

namespace fc::host {

oqa::result_t DataStorageFactory::CreateDataStorage(const char16_t* directory,
                                                    oqa::IDataStorage** storage) noexcept try {
    if (!directory || !storage)
        return oqa::eInvalidArgument;
    std::optional<std::string> path = oqa::Utf16ToUtf8(directory);
    if (!path)
        return oqa::eInvalidPathName;
    if (path->empty())
        *path = ".";
    // O_PATH gives a handle that serves only as a base for lookups; O_DIRECTORY makes a plain file
    // fail with ENOTDIR.
    UniqueFd fd(::open(path->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return errno == ENOENT || errno == ENOTDIR ? oqa::ePathNotFound
                                                   : oqa::ResultFromErrno(errno);
    *storage = oqa::MakeObject<DirectoryDataStorage>(std::move(fd)).Detach();
    return oqa::sOk;
}
OQA_CATCH_RETURN(nullptr)

}  // namespace fc::host

/*
 * Splits paths into the directory a storage is opened on and the name asked of it, and opens such
 * storages through the host's factory.
 */
#include "package/data_storage_utils.h"

#include "framework/check.h"
#include "framework/errors.h"
#include "framework/interface_lookup.h"

namespace fc::storage {

SplitPathResult SplitPath(std::u16string_view path) {
    const std::size_t separator = path.find_last_of(u"\\/");
    if (separator == std::u16string_view::npos) {
        // "D:a.xml" is relative to the current directory of drive D, so the "D:" must stay with
        // the directory.
        if (path.size() >= 2 && path[1] == u':') {
            return {std::u16string(path.substr(0, 2)), std::u16string(path.substr(2))};
        }
        return {std::u16string(), std::u16string(path)};
    }
    // "D:" alone would mean that drive's current directory, so its root keeps the separator. In
    // "D:\data\a.xml" the last separator is at 7, and the directory is "D:\data".
    const bool afterDriveLetter = separator == 2 && path[1] == u':';
    // On this platform "/x" lies in the root; dropping the separator would name the
    // current directory instead.
    const bool isRoot = separator == 0;
    const std::size_t directoryLength = (afterDriveLetter || isRoot) ? separator + 1 : separator;
    return {std::u16string(path.substr(0, directoryLength)),
            std::u16string(path.substr(separator + 1))};
}

oqa::result_t CreateDataStorage(oqa::IServiceLocator* locator, std::u16string_view directory,
                                oqa::Ptr<oqa::IDataStorage>& storage) noexcept {
    try {
        const oqa::Ptr<oqa::IDataStorageFactory> factory =
            oqa::GetInterface<oqa::IDataStorageFactory>(locator);
        // A view need not end in a null character, which the c_str() call below supplies.
        const std::u16string terminated(directory);
        oqa::Ptr<oqa::IDataStorage> created;
        OQA_CHECK(factory->CreateDataStorage(terminated.c_str(), created.Ref()));
        if (!created)
            return oqa::eUnexpected;
        // Assigned only after success, so on failure the caller's storage stays as it was.
        storage = std::move(created);
        return oqa::sOk;
    }
    OQA_CATCH_RETURN(nullptr)
}

}  // namespace fc::storage

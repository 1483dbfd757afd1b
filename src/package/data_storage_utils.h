#pragma once
// Opening host data storages for file-system paths, and the path rules that go with it.

#include <string>
#include <string_view>

#include "oqa/data_storage.h"
#include "oqa/ptr.h"
#include "oqa/service_locator.h"

namespace fc::storage {

struct SplitPathResult {
    std::u16string directory;
    std::u16string fileName;
};

// Splits at the last "\" or "/". The directory loses that separator unless it directly
// follows a drive letter's ":" ("D:\a.xml" gives "D:\") or is the root itself ("/a.xml"
// gives "/"). Without a separator, "D:a.xml" gives "D:" and "a.xml", anything else an empty
// directory and the whole path.
SplitPathResult SplitPath(std::u16string_view path);

// The data storage of `directory` from the host's data storage factory. Never throws:
// a missing factory or a refusal is returned as its code; 0 on success.
oqa::result_t CreateDataStorage(oqa::IServiceLocator* locator, std::u16string_view directory,
                                oqa::Ptr<oqa::IDataStorage>& storage) noexcept;

}  // namespace fc::storage

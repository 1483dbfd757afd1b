#pragma once
// VersionLocales: the list of locale names of a version locales file, read once at
// creation and immutable afterwards.

#include <string>
#include <vector>

#include "fc/localization.h"
#include "framework/object_model.h"
#include "oqa/creation_parameters.h"

namespace fc::storage {

class VersionLocales final : public oqa::Object<VersionLocales, IVersionLocales> {
public:
    // Reads the file through `dataStorage` when it is given (the path is then a name inside
    // it), else from the file system. Throws on every failure.
    VersionLocales(oqa::IServiceLocator* locator, const VersionLocalesSettings& settings,
                   oqa::IDataStorage* dataStorage);

    oqa::result_t GetVersionLocales(std::span<const std::u16string>* locales) noexcept override;

private:
    std::vector<std::u16string> m_locales;
};

// The class-table creator: settings are required (0x80000101 without them).
oqa::Ptr<oqa::IObject> CreateVersionLocales(const oqa::CreationParameters& parameters);

}  // namespace fc::storage

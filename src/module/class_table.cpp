#include "module/class_table.h"

#include "fc/class_ids.h"
#include "package/category_localizator.h"
#include "package/version_locales.h"

namespace fc {

std::span<const ClassTableRow> ClassTable() noexcept {
    static constexpr ClassTableRow rows[] = {
        {FileCategorizerClassId, "FileCategorizer", nullptr},
        {CategoryFactoryClassId, "CategoryFactory", nullptr},
        {StorageFactoryClassId, "StorageFactory", nullptr},
        {CategoryLocalizatorClassId, "CategoryLocalizator", storage::CreateCategoryLocalizator},
        {VersionLocalesClassId, "VersionLocales", storage::CreateVersionLocales},
    };
    return rows;
}

}  // namespace fc

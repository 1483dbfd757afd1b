/*
 * Ties each class id to a name and the function that creates its object. oqaCreateObject takes the
 * first row with a matching id, so ids must be unique.
 */
#include "module/class_table.h"

#include "engine/categorizer/file_categorizer.h"
#include "fc/class_ids.h"
#include "package/category_localizator.h"
#include "package/storage_factory.h"
#include "package/version_locales.h"
#include "rules/category_factory.h"

namespace fc {

std::span<const ClassTableRow> ClassTable() noexcept {
    // Static storage keeps the rows alive after the return; the span only points at them.
    static constexpr ClassTableRow rows[] = {
        {FileCategorizerClassId, "FileCategorizer", CreateFileCategorizerObject},
        {CategoryFactoryClassId, "CategoryFactory", CreateCategoryFactoryObject},
        {StorageFactoryClassId, "StorageFactory", storage::CreateStorageFactory},
        {CategoryLocalizatorClassId, "CategoryLocalizator", storage::CreateCategoryLocalizator},
        {VersionLocalesClassId, "VersionLocales", storage::CreateVersionLocales},
    };
    return rows;
}

}  // namespace fc

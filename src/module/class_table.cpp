#include "module/class_table.h"

#include "fc/class_ids.h"

namespace fc {

std::span<const ClassTableRow> ClassTable() noexcept {
    static constexpr ClassTableRow rows[] = {
        {FileCategorizerClassId, "FileCategorizer", nullptr},
        {CategoryFactoryClassId, "CategoryFactory", nullptr},
        {StorageFactoryClassId, "StorageFactory", nullptr},
        {CategoryLocalizatorClassId, "CategoryLocalizator", nullptr},
        {VersionLocalesClassId, "VersionLocales", nullptr},
    };
    return rows;
}

}  // namespace fc

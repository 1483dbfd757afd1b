#pragma once
// Decodes one entry of the category list into a CachedCategoryRecord.

#include <cstdint>

#include "engine/cache/cache_file.h"

namespace fc::detail {

class CacheCursor;

// What the reader notes of a category entry before it decodes the category: positions
// only, so that names are decoded once, when the record is built.
struct CategoryRecordInfo {
    std::uint32_t body = 0;
    std::uint32_t exclusionListOffset = 0;
    std::uint32_t ruleListOffset = 0;
    std::uint32_t childListOffset = 0;
    CategoryId id;
    std::uint16_t nameLength = 0;
    std::uint32_t nameOffset = 0;
    std::uint16_t descriptionLength = 0;
    std::uint32_t descriptionOffset = 0;
};

CategoryRecordInfo ReadCategoryRecordInfo(CacheCursor& cursor, std::uint32_t body);

// The whole category: info, name, description, rules, exclusion rules and child ids.
CachedCategoryRecord ReadCategoryRecord(CacheCursor& cursor, std::uint32_t body,
                                        ICategoryFactory* categoryFactory);

}  // namespace fc::detail

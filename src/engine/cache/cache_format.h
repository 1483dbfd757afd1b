#pragma once
// The byte-level vocabulary shared by the cache writer and reader. The file's grammar, tag by
// tag: docs/cache_format.md.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fc::detail {

// The tag that opens every expression node. Fixed by the file format; not the visitor slot.
enum class CacheTag : std::uint8_t {
    And = 0,
    Or = 1,
    Not = 2,
    StringOperation = 3,
    VersionOperation = 4,
    Category = 5,
    FileFlag = 6,
    InList = 7,
    NotInList = 8,
    NumberOperation = 9,
    AndN = 10,
    OrN = 11,
};
inline constexpr std::uint32_t kCacheTagCount = 12;

// Strings carry a u16 byte count, n-ary nodes a u16 operand count: larger values cannot be
// stored and are refused by the writer.
inline constexpr std::size_t kMaxCacheStringBytes = 0xFFFF;
inline constexpr std::size_t kMaxCacheOperands = 0xFFFF;

// Sizes of the fixed parts of the records.
inline constexpr std::uint32_t kListLinkSize = 4;          // next field / terminating 0
inline constexpr std::uint32_t kCategoryOffsetsSize = 12;  // exclusion, rule, child lists
inline constexpr std::uint32_t kIdSize = 16;

// Trace texts of the cache file.
inline constexpr std::string_view kWriteHeaderTrace = "Write cache header: ";
inline constexpr std::string_view kWriteCategoriesTrace = "Write categories";
inline constexpr std::string_view kValidateHeaderTrace = "Validating read cache file header: ";
inline constexpr std::string_view kMoveNextFailure =
    "CategoriesWriter: couldn't move to the next category";

}  // namespace fc::detail

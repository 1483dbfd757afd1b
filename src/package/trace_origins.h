#pragma once
// Source names that the package reader's trace lines and failed checks carry. They are the
// system's own texts (hosts and log tooling match on them), so they are kept here verbatim
// rather than taken from __FILE__.

namespace fc::storage::origin {

inline constexpr const char* kMultipleFilesReader =
    "component/application_control/source/file_categorizer/source/storage/include/"
    "multiple_files_reader";
inline constexpr const char* kFeedReaderToParser =
    "component/application_control/source/file_categorizer/source/storage/include/"
    "feed_reader_to_parser";
inline constexpr const char* kReadHelpers =
    "component/application_control/source/file_categorizer/source/storage/include/"
    "read_helpers";
inline constexpr const char* kStorageFactory =
    "component/application_control/source/file_categorizer/source/storage/include/"
    "storage_factory_impl";
inline constexpr const char* kStorage =
    "component/application_control/source/file_categorizer/source/storage/include/"
    "storage_impl";
inline constexpr const char* kIndexConstructHandler =
    "component/application_control/source/file_categorizer/source/storage/include/"
    "index_construct_handler";
inline constexpr const char* kIndexConstructor =
    "component/application_control/source/file_categorizer/source/storage/include/"
    "index_constructor";
inline constexpr const char* kRuleXmlHandler =
    "component/application_control/source/file_categorizer/source/storage/include/"
    "rule_xml_handler";
inline constexpr const char* kCategoryCreator =
    "component/application_control/source/file_categorizer/source/storage/source/"
    "category_creator";

// Lines of the category creator's checks that hosts see in failure descriptions.
namespace category_creator_line {
inline constexpr int kRuleFactory = 20;
inline constexpr int kCreateCategory2 = 50;
inline constexpr int kCreateCategory = 59;
inline constexpr int kRelativesEnumerator = 69;
inline constexpr int kCreateRuleList = 91;
inline constexpr int kGetRuleEnumerator = 94;
}  // namespace category_creator_line

}  // namespace fc::storage::origin

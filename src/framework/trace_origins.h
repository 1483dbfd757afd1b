/*
 * Pairs source path constants with the line numbers that failures report for them. A path stands
 * at the outer level, and its numbers either follow it as single constants or sit in a nested
 * namespace. The nesting matters because names repeat with different values: kCreateRuleFactory is
 * 505, 30 or 20 depending on the namespace. Nothing in the types ties a number to its path, so the
 * calling code must pick both from the same group. The alias at the end lets code in fc write
 * origin:: for the same constants.
 */
#pragma once
// The source positions that traces and exceptions name: the system's own file names and the
// fixed lines paired with them. Hosts and log tooling match on these texts, so they are kept
// here verbatim, in one table, rather than taken from __FILE__ and __LINE__: editing a file
// never changes what it traces. Code of our own that names no such file uses __FILE__.
//
// Every layer includes this header; the module's code reaches it as fc::origin.

namespace oqa::origin {

// --- Framework -------------------------------------------------------------------------

inline constexpr const char* kObjClient =
    "component/oqa/include/component/oqa/rtl/error_handling/../objclient";
// src/oqa/interface_lookup.cpp holds its own copy of the objclient path and of this number, so a
// change here must be made there too.
inline constexpr int kGetInterfaceLine = 103;

inline constexpr const char* kQueryInterfaceCast =
    "component/oqa/include/component/oqa/rtl/query_interface_cast";
// Equal to kEnumHolderLine below, yet a different position: a number means something only together
// with its path.
inline constexpr int kQueryInterfaceCastLine = 22;

// These paths carry no file extension, and the text is compared as it stands, so none should be
// added.
inline constexpr const char* kFeatureFlag =
    "component/application_control/private_include/internal/oqa/feature_flag";
inline constexpr int kFeatureFlagLookupLine = 19;

// --- Rule model --------------------------------------------------------------------------

inline constexpr const char* kEnumHolder =
    "component/application_control/source/file_categorizer/include/component/"
    "application_control/file_categorizer/enum_holder";
// The path above is written as adjacent literals that the compiler joins without a separator. Each
// piece but the last must therefore end in its own slash where one is due, as "component/" does
// before "application_control/".
inline constexpr int kEnumHolderLine = 22;

// --- Categorizer -------------------------------------------------------------------------

inline constexpr const char* kFileCategorizer =
    "component/application_control/source/file_categorizer/source/categorizer/source/"
    "file_categorizer";

namespace categorizer_line {
// Linking the tree.
inline constexpr int kSelfChild = 63;
// Kept apart from kSelfChild, so the reported position alone tells the two linking failures apart.
inline constexpr int kUnknownChild = 66;
// Construction.
inline constexpr int kCreateExpressionFactory = 503;
// The two factories have separate numbers, 503 and 505, so a failed construction shows which one
// could not be made.
inline constexpr int kCreateRuleFactory = 505;
// RestoreState for another cache file, and the cache file header's checks.
inline constexpr int kStatePath = 627;
// The four header checks have a number each: 639, 640, 641 and 645. A refused cache file can thus
// be told by its position, even where the result codes are the same.
inline constexpr int kSignature = 639;
inline constexpr int kVersion = 640;
inline constexpr int kContentIdSize = 641;
inline constexpr int kContentId = 645;
// Lookups by id.
inline constexpr int kCategoryById = 735;
inline constexpr int kCategoriesByIds = 758;
// Serializer calls.
inline constexpr int kSerializeState = 879;
inline constexpr int kDeserializeState = 888;
}  // namespace categorizer_line

// The n-ary conversion's checks (in the categorizer's file).
namespace conversion_line {
// These numbers go with kFileCategorizer, like those of categorizer_line. The two sets have no
// number in common, so path and line together still name one check; a new entry must keep that so.
inline constexpr int kFinishGetExpressions = 163;
inline constexpr int kGetLeftExpression = 197;
// Left and right operands have separate numbers for both steps, 197 and 199 against 203 and 205,
// so a failure tells which side of a binary expression it came from.
inline constexpr int kApplyLeft = 199;
inline constexpr int kGetRightExpression = 203;
inline constexpr int kApplyRight = 205;
inline constexpr int kGetExpressions = 215;
inline constexpr int kApplyChild = 221;
inline constexpr int kMakeAndN = 324;
inline constexpr int kMakeOrN = 330;
inline constexpr int kCreateRuleList = 393;
// Rules and categories are walked with separate reset, next and current numbers: 395, 397 and 399
// here, 470, 474 and 423 for categories.
inline constexpr int kResetRules = 395;
inline constexpr int kNextRule = 397;
inline constexpr int kCurrentRule = 399;
inline constexpr int kGetRuleExpression = 401;
inline constexpr int kApplyConversion = 404;
inline constexpr int kGetWeight = 408;
inline constexpr int kCreateRule = 410;
inline constexpr int kAddRule = 412;
inline constexpr int kGetRuleEnumerator = 416;
inline constexpr int kCurrentCategory = 423;
inline constexpr int kGetInclusionRules = 426;
inline constexpr int kGetExclusionRules = 430;
inline constexpr int kGetId = 434;
inline constexpr int kGetName = 436;
inline constexpr int kGetDescription = 438;
inline constexpr int kGetChildren = 445;
inline constexpr int kGetParents = 447;
// The same names exist in category_creator_line with the values 50 and 59. Taking them from the
// wrong namespace compiles without a warning and reports a false position.
inline constexpr int kCreateCategory2 = 450;
inline constexpr int kCreateCategory = 456;
inline constexpr int kAppendCategory = 460;
inline constexpr int kResetCategories = 470;
inline constexpr int kNextCategory = 474;
}  // namespace conversion_line

inline constexpr const char* kMatchVisitor =
    "component/application_control/source/file_categorizer/source/categorizer/include/"
    "match_visitor";
// The refusal of a version field id outside 0..2.
inline constexpr int kMatchVisitorVersionFieldLine = 574;

// Reading expressions back from the cache file.
inline constexpr const char* kFetchRuleExpressions =
    "component/application_control/source/file_categorizer/source/categorizer/source/"
    "fetch_rule_expressions_visitor";
namespace fetcher_line {
// Here 30 and 31, against 505 and 503 in categorizer_line and 20 and 27 in index_constructor_line.
inline constexpr int kCreateRuleFactory = 30;
inline constexpr int kCreateExpressionFactory = 31;
inline constexpr int kBinary = 41;
inline constexpr int kNary = 73;
inline constexpr int kNot = 103;
}  // namespace fetcher_line

// --- Package reader ----------------------------------------------------------------------

inline constexpr const char* kMultipleFilesReader =
    "component/application_control/source/file_categorizer/source/storage/include/"
    "multiple_files_reader";
namespace multiple_files_reader_line {
inline constexpr int kQuerySize = 42;
// The position query has one number before the read and another after it, 84 and 111, because the
// call alone would not tell which of them failed.
inline constexpr int kGetPosBeforeRead = 84;
inline constexpr int kRead = 98;
inline constexpr int kGetPosAfterRead = 111;
inline constexpr int kReadNextFile = 121;
inline constexpr int kGetFileType = 160;
// Plain, packed and unknown file types have their own numbers, so the position also shows which
// branch was taken.
inline constexpr int kOpenPlain = 169;
inline constexpr int kOpenPacked = 180;
inline constexpr int kUnpack = 190;
inline constexpr int kUnknownFileType = 198;
inline constexpr int kOpenFile = 212;
inline constexpr int kSeek = 218;
}  // namespace multiple_files_reader_line

inline constexpr const char* kFeedReaderToParser =
    "component/application_control/source/file_categorizer/source/storage/include/"
    "feed_reader_to_parser";
namespace feed_reader_to_parser_line {
inline constexpr int kSeek = 27;
inline constexpr int kFinish = 34;
inline constexpr int kGetBuffer = 52;
// Reading and parsing each appear twice: 61 and 69 with a lent buffer, 102 and 111 without one.
// The number shows which of the two ways the data took.
inline constexpr int kReadIntoLentBuffer = 61;
inline constexpr int kParseLentBuffer = 69;
inline constexpr int kRead = 102;
inline constexpr int kParse = 111;
inline constexpr int kParsedAll = 115;
}  // namespace feed_reader_to_parser_line

inline constexpr const char* kReadHelpers =
    "component/application_control/source/file_categorizer/source/storage/include/"
    "read_helpers";
namespace read_helpers_line {
inline constexpr int kCreateDataStorage = 31;
// index_constructor_line has a kFileSize and a kCreateParser too, as 92 and 102; these two go with
// kReadHelpers only.
inline constexpr int kFileSize = 41;
inline constexpr int kCreateParser = 47;
inline constexpr int kProcessFile = 54;
}  // namespace read_helpers_line

inline constexpr const char* kStorageFactory =
    "component/application_control/source/file_categorizer/source/storage/include/"
    "storage_factory_impl";
namespace storage_factory_line {
inline constexpr int kParserFactory = 25;
inline constexpr int kCreateDataStorage = 36;
inline constexpr int kNoCategoryFiles = 97;
inline constexpr int kOneDirectory = 137;
}  // namespace storage_factory_line

inline constexpr const char* kStorage =
    "component/application_control/source/file_categorizer/source/storage/include/"
    "storage_impl";
namespace storage_line {
inline constexpr int kBasesVersionSet = 66;
}  // namespace storage_line

inline constexpr const char* kIndexConstructHandler =
    "component/application_control/source/file_categorizer/source/storage/include/"
    "index_construct_handler";
namespace index_construct_handler_line {
// The two entries of this group belong to kIndexConstructHandler, not to kIndexConstructor, whose
// path differs only in its last word.
inline constexpr int kEndCriteria = 96;
inline constexpr int kGetRule = 135;
}  // namespace index_construct_handler_line

inline constexpr const char* kIndexConstructor =
    "component/application_control/source/file_categorizer/source/storage/include/"
    "index_constructor";
namespace index_constructor_line {
inline constexpr int kCreateRuleFactory = 20;
inline constexpr int kCreateExpressionFactory = 27;
inline constexpr int kCreateRuleArena = 44;
inline constexpr int kLinkCategories = 69;
inline constexpr int kFileSize = 92;
inline constexpr int kCreateParser = 102;
inline constexpr int kFeedParser = 107;
}  // namespace index_constructor_line

inline constexpr const char* kRuleXmlHandler =
    "component/application_control/source/file_categorizer/source/storage/include/"
    "rule_xml_handler";
namespace rule_xml_handler_line {
inline constexpr int kCreateRule = 280;
}  // namespace rule_xml_handler_line

inline constexpr const char* kCategoryCreator =
    "component/application_control/source/file_categorizer/source/storage/source/"
    "category_creator";
namespace category_creator_line {
// package/category_creator.cpp passes these numbers to its Check helper, which adds
// kCategoryCreator as the path.
inline constexpr int kRuleFactory = 20;
// A category is created through one call or the other, depending on whether the factory offers
// ICategoryFactory2, so the number also reveals which kind of factory was in use.
inline constexpr int kCreateCategory2 = 50;
inline constexpr int kCreateCategory = 59;
// Reported when memory runs out while the lists of children and parents are built; no call's own
// result stands behind it.
inline constexpr int kRelativesEnumerator = 69;
// The two steps of making an empty rule enumerator: creating the list, then asking it for its
// enumerator.
inline constexpr int kCreateRuleList = 91;
inline constexpr int kGetRuleEnumerator = 94;
}  // namespace category_creator_line

}  // namespace oqa::origin

namespace fc {
namespace origin = ::oqa::origin;
}  // namespace fc

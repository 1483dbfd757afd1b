#pragma once
// Source names and lines that the rule model's failed checks and exceptions carry. They
// are the system's own texts (hosts and log tooling match on them), so they are kept here
// verbatim rather than taken from __FILE__.

#include "rules/file_categorizer_origin.h"

namespace fc::origin {

inline constexpr const char* kEnumHolder =
    "component/application_control/source/file_categorizer/include/component/"
    "application_control/file_categorizer/enum_holder";
inline constexpr int kEnumHolderLine = 22;

using shared_origin::kFileCategorizer;

// Lines of the n-ary conversion's checks.
namespace conversion_line {
inline constexpr int kFinishGetExpressions = 163;
inline constexpr int kGetLeftExpression = 197;
inline constexpr int kApplyLeft = 199;
inline constexpr int kGetRightExpression = 203;
inline constexpr int kApplyRight = 205;
inline constexpr int kGetExpressions = 215;
inline constexpr int kApplyChild = 221;
inline constexpr int kMakeAndN = 324;
inline constexpr int kMakeOrN = 330;
inline constexpr int kCreateRuleList = 393;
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
inline constexpr int kCreateCategory2 = 450;
inline constexpr int kCreateCategory = 456;
inline constexpr int kAppendCategory = 460;
inline constexpr int kResetCategories = 470;
inline constexpr int kNextCategory = 474;
}  // namespace conversion_line

}  // namespace fc::origin

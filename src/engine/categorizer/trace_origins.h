#pragma once
// Source name and lines that the categorizer's failed checks and exceptions carry. They
// are the system's own texts (hosts and log tooling match on them), so they are kept here
// verbatim rather than taken from __FILE__.

#include "rules/file_categorizer_origin.h"

namespace fc::categorizer_origin {

using shared_origin::kFileCategorizer;

// Linking the tree.
inline constexpr int kSelfChildLine = 63;
inline constexpr int kUnknownChildLine = 66;

// Construction.
inline constexpr int kCreateExpressionFactoryLine = 503;
inline constexpr int kCreateRuleFactoryLine = 505;

// RestoreState for another cache file (the header checks are the cache reader's).
inline constexpr int kStatePathLine = 627;

// Lookups by id.
inline constexpr int kCategoryByIdLine = 735;
inline constexpr int kCategoriesByIdsLine = 758;

// Serializer calls.
inline constexpr int kSerializeStateLine = 879;
inline constexpr int kDeserializeStateLine = 888;

}  // namespace fc::categorizer_origin

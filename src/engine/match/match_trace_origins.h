#pragma once
// Source names and lines that failures of matching carry. They are the system's own texts
// (hosts and log tooling match on them), so they are kept verbatim rather than taken from
// __FILE__.

namespace fc::origin {

inline constexpr const char* kMatchVisitor =
    "component/application_control/source/file_categorizer/source/categorizer/include/"
    "match_visitor";
// The refusal of a version field id outside 0..2.
inline constexpr int kMatchVisitorVersionFieldLine = 574;

}  // namespace fc::origin

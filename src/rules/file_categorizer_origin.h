#pragma once
// The source name shared by the rule model's and the categorizer's origin tables; each
// table brings it in by name. It is the system's own text (hosts and log tooling match on
// it), kept verbatim rather than taken from __FILE__.

namespace fc::shared_origin {

inline constexpr const char* kFileCategorizer =
    "component/application_control/source/file_categorizer/source/categorizer/source/"
    "file_categorizer";

}  // namespace fc::shared_origin

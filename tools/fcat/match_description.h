#pragma once
// The description that the options of a matching command give (see description.h).

#include "fc/file_info.h"
#include "fcat/description.h"
#include "fcat/session.h"

namespace fcat {

// The description the options give: the facts of --file (when given), then every option
// that is set.
fc::FileInfo5 DescribeForMatch(Session& session, const DescriptionOptions& description);

}  // namespace fcat

#pragma once
// The options that describe a file, shared by every command that matches one.

#include <CLI/CLI.hpp>

#include "fc/file_info.h"
#include "fcat/description.h"
#include "fcat/session.h"

namespace fcat {

// --vendor, --name, --path, ... (one per member of FileInfo5) and --file.
void AddDescriptionOptions(CLI::App& command, DescriptionOptions& description);

// The description the options give: the facts of --file (when given), then every option
// that is set.
fc::FileInfo5 DescribeForMatch(Session& session, const DescriptionOptions& description);

}  // namespace fcat

#pragma once
// The second half of lint: the module reads the package and compiles it into a scratch
// cache, exactly as `compile` does, so that nothing compile refuses passes lint. A refusal
// that the own pass did not already explain becomes a finding, placed from the module's
// trace (byte offset to line and column) or, for a compile refusal, by compiling one
// category and then one rule at a time.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "fcat/lint/package_model.h"
#include "fcat/lint/source_file.h"
#include "fcat/session.h"

namespace fcat::lint {

struct ModuleCounts {
    std::size_t categories = 0;
    std::size_t rules = 0;
};

// `fileOf` maps a path the module opened to the file lint read (null if none).
using FileLookup = std::function<const SourceFile*(const std::string& openedPath)>;

ModuleCounts CheckWithModule(Session& session, const std::filesystem::path& scratchCache,
                             const SourceFile& indexFile, const FileLookup& fileOf,
                             const PackageModel& model, Report& report);

}  // namespace fcat::lint

#pragma once
// Where fcat finds its module and example package, and where it keeps caches.

#include <filesystem>

namespace fcat {

// The directory of the running executable.
std::filesystem::path ExecutableDirectory();

// The module: $FCAT_MODULE, else libfcat.so.<major> in the build tree beside the executable
// (../../src/), else in the installed library directory.
std::filesystem::path DefaultModulePath();

// The shipped example package's index file, in the install tree or the source tree.
std::filesystem::path DefaultPackagePath();

// $XDG_CACHE_HOME/fcat/<name>.cache (else ~/.cache/fcat/...), the name derived from the
// package's absolute path so that every package gets its own cache.
std::filesystem::path DefaultCachePath(const std::filesystem::path& package);

}  // namespace fcat

/*
 * Chooses the default module, package and cache locations from environment variables, the running
 * binary's directory and build-time path macros. The module and package lookups probe a build or
 * source tree and an install tree in a fixed order, while the cache path is only computed: nothing
 * here creates it.
 */
#include "fcat/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <system_error>

namespace fcat {
namespace {

// The list must not be empty. When no candidate exists the first is returned as written, not
// normalized, so the caller still has a path to try or report.
std::filesystem::path FirstExisting(std::initializer_list<std::filesystem::path> candidates) {
    for (const auto& candidate : candidates) {
        // With the error code, a candidate that cannot be examined counts as absent instead of
        // throwing.
        std::error_code error;
        if (std::filesystem::exists(candidate, error))
            return candidate.lexically_normal();
    }
    return *candidates.begin();
}

// A readable file name for the package's path: its characters where they are safe, plus
// a hash of the whole path so that equal-looking names cannot collide.
std::string CacheFileName(const std::filesystem::path& package) {
    const std::string full = package.string();
    std::string readable;
    for (const char c : full) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        readable.push_back(safe ? c : '_');
    }
    // Keeps the tail, so the name stays within 80 + 1 + 16 + 6 = 103 characters; the hash still
    // covers the whole path.
    if (readable.size() > 80)
        readable = readable.substr(readable.size() - 80);
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(full));
    return readable + "-" + hash + ".cache";
}

}  // namespace

std::filesystem::path ExecutableDirectory() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

std::filesystem::path DefaultModulePath() {
    // An empty variable counts as unset; a set one wins without an existence check.
    if (const char* overridden = std::getenv("FCAT_MODULE"); overridden && *overridden)
        return overridden;
    const auto exe = ExecutableDirectory();
    // The module by its SONAME: an install without the development link still has it.
    return FirstExisting({exe / "../../src" / FCAT_MODULE_FILE,
                          exe / ".." / FCAT_INSTALL_LIBDIR / FCAT_MODULE_FILE,
                          exe / FCAT_MODULE_FILE});
}

std::filesystem::path DefaultPackagePath() {
    const auto exe = ExecutableDirectory();
    return FirstExisting({exe / ".." / FCAT_INSTALL_DATADIR / "fcat/packages/linux/index.xml",
                          std::filesystem::path(FCAT_SOURCE_PACKAGES_DIR) / "linux/index.xml"});
}

std::filesystem::path DefaultCachePath(const std::filesystem::path& package) {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".cache";
    } else {
        base = std::filesystem::temp_directory_path();
    }
    // Normalizing first gives "./p/index.xml" and "p/index.xml" one cache; symbolic links are not
    // resolved, so an alias gets its own.
    return base / "fcat" / CacheFileName(std::filesystem::absolute(package).lexically_normal());
}

}  // namespace fcat

#include "fcat/version.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "fcat/paths.h"

namespace fcat {
namespace {

// The first line is what tools such as help2man read; the second names the module that
// a command would load, through its links to the versioned file.
std::string VersionText() {
    std::string text = "fcat " FCAT_VERSION "\n";
    const std::filesystem::path module = DefaultModulePath();
    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(module, error);
    text += "module: " + (error ? module.string() + " (not found)" : file.string());
    return text;
}

}  // namespace

void AddVersionFlag(CLI::App& app) {
    app.set_version_flag("--version", VersionText,
                         "Print the version and the module's path, then exit");
}

}  // namespace fcat

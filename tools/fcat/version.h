#pragma once
// `fcat --version`: the CLI's version and the module file it would load.

#include <CLI/CLI.hpp>

namespace fcat {

void AddVersionFlag(CLI::App& app);

}  // namespace fcat

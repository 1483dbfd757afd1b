// fcat: categorize files with a category package, from the command line.

#include <iostream>

#include <CLI/CLI.hpp>

#include "fcat/commands/command_context.h"
#include "fcat/failure.h"
#include "fcat/option_values.h"
#include "fcat/version.h"

namespace {

void AddGlobalOptions(CLI::App& app, fcat::GlobalOptions& options) {
    app.add_option("--package", options.package,
                   "Index file of a category package (.xml or .xms); default: the example package");
    app.add_option("--cache", options.cache,
                   "Cache file; default: under $XDG_CACHE_HOME/fcat (or ~/.cache/fcat), named "
                   "after the package");
    app.add_option("--state", options.state,
                   "Saved categorizer state; default: the cache path + .state");
    app.add_option("--localization-root", options.localizationRoot,
                   "Directory of per-locale localization folders; default: 'localization' beside "
                   "the index file");
    app.add_option("--localization-file", options.localizationFile,
                   "File name tried first in a locale's folder");
    app.add_option("--feature", options.features,
                   "Switch a module feature on (repeatable; also FCAT_FEATURES=a,b)");
    app.add_option("--view-size", options.viewSize, "Bytes of the cache file mapped at once")
        ->check(fcat::WholeNumberIn(1, 0xFFFFFFFFu));
    app.add_option("-v,--trace-level", options.traceLevel,
                   "Write module traces up to this level to stderr (300, 500, 700, 800)")
        ->check(fcat::OneOf(
            {{300, "failures"}, {500, "skipped input"}, {700, "lifecycle"}, {800, "every match"}}));
    app.add_flag("--json", options.json, "Write one JSON document to stdout");
}

void PrintFailure(const std::string& message, fcat::CommandContext& context) {
    std::cerr << "fcat: " << message << '\n';
    if (!context.HasSession())
        return;
    for (const std::string& line : context.GetSession().TakeErrorTraces())
        std::cerr << "  " << line << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"fcat " FCAT_VERSION
                 " - decide which categories a file belongs to, with a category package.\n"
                 "Example: fcat match --name gcc-12 --path /usr/bin/gcc-12"};
    app.require_subcommand(1);
    app.fallthrough();
    fcat::CommandContext context;
    AddGlobalOptions(app, context.options);
    fcat::AddVersionFlag(app);
    fcat::AddCompileCommand(app, context);
    fcat::AddMatchCommand(app, context);
    fcat::AddScanCommand(app, context);
    fcat::AddFileInfoCommand(app, context);
    fcat::AddCategoriesCommand(app, context);
    fcat::AddLocalizeCommand(app, context);
    fcat::AddLocalesCommand(app, context);
    fcat::AddLintCommand(app, context);
    fcat::AddPackCommands(app, context);
    fcat::AddPolicyCommands(app, context);
    fcat::AddAgentCommands(app, context);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? fcat::kExitSuccess : fcat::kExitError;
    } catch (const std::exception& e) {
        PrintFailure(e.what(), context);
        return fcat::kExitError;
    }
    return context.exitCode;
}

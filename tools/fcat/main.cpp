// fcat: categorize files with a category package, from the command line.

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <new>
#include <string_view>

#include <CLI/CLI.hpp>

#include "fcat/commands/command_context.h"
#include "fcat/failure.h"
#include "fcat/memory_reserve.h"
#include "fcat/option_values.h"
#include "fcat/version.h"

namespace {

// Binds each option to a field of `options` by reference. CLI11 writes the fields during the
// parse, so the object must still be alive then.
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
    // The check refuses 0 and anything that does not fit in 32 bits.
    app.add_option("--view-size", options.viewSize, "Bytes of the cache file mapped at once")
        ->check(fcat::WholeNumberIn(1, 0xFFFFFFFFu));
    app.add_option("-v,--trace-level", options.traceLevel,
                   "Write module traces up to this level to stderr (300, 500, 700, 800)")
        ->check(fcat::OneOf(
            {{300, "failures"}, {500, "skipped input"}, {700, "lifecycle"}, {800, "every match"}}));
    app.add_flag("--json", options.json, "Write one JSON document to stdout");
}

// Writes the message first, then the error traces of the session, if the command got as far as
// having one. An allocation failure in here leaves Run and is reported by main.
void PrintFailure(const std::string& message, fcat::CommandContext& context) {
    std::cerr << "fcat: " << message << '\n';
    if (!context.HasSession())
        return;
    for (const std::string& line : context.GetSession().TakeErrorTraces())
        std::cerr << "  " << line << '\n';
}

// The last resort when even reporting failed: a fixed text, written without allocating.
void PrintFixed(std::string_view text) noexcept {
    // A write may take only part of the text, so the loop goes on with the rest.
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Enough to finish a step and report its failure after an allocation failed.
constexpr std::size_t kMemoryReserveBytes = 1u << 20;

constexpr std::string_view kOutOfMemory = "fcat: out of memory: 0x80000041 (Out of memory)\n";

// A stream that failed lost part of the output: a short result must not look complete.
int CheckOutput() {
    // Buffered output can fail as late as the flush, so the stream is tested only after it.
    std::cout.flush();
    if (std::cout)
        return fcat::kExitSuccess;
    std::cerr << "fcat: cannot write the output: some of it may be missing\n";
    return fcat::kExitError;
}

int Run(int argc, char** argv) {
    // Declared first and so destroyed last: the reserve is still there while the parser and the
    // context are torn down, also when an exception unwinds them.
    fcat::MemoryReserve reserve(kMemoryReserveBytes);
    CLI::App app{"fcat " FCAT_VERSION
                 " - decide which categories a file belongs to, with a category package.\n"
                 "Example: fcat match --name gcc-12 --path /usr/bin/gcc-12"};
    app.require_subcommand(1);
    // Lets global options stand after the subcommand's name too. Subcommands copy this setting
    // when they are created, so it has to come before the Add...Command calls.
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
    fcat::AddExplainCommand(app, context);
    fcat::AddDiffCommand(app, context);
    fcat::AddSuggestCommand(app, context);

    try {
        // CLI11 reports a request for help as a ParseError as well, so not every one is a failure.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help or the error and gives 0 for help. The larger status wins, so
        // help that could not be written in full still ends in an error.
        const int status = app.exit(e);
        return std::max(status == 0 ? fcat::kExitSuccess : fcat::kExitError, CheckOutput());
    } catch (const std::bad_alloc&) {
        PrintFixed(kOutOfMemory);
        return fcat::kExitError;
    } catch (const std::exception& e) {
        PrintFailure(fcat::DescribeFailure(e), context);
        return fcat::kExitError;
    }
    // Refill throws when the memory cannot be taken back. The call is outside the try block above,
    // so that exception goes to main, which prints the fixed text.
    reserve.Refill();
    // The command's own exit code stands unless the output failed with a higher one.
    return std::max(context.exitCode, CheckOutput());
}

}  // namespace

// Every failure, from building the option parser to writing the last line, ends in exit
// status 2 with a message; none escapes as an abort.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        PrintFixed(kOutOfMemory);
    } catch (const std::exception& e) {
        // Written in three parts because joining them into one string could allocate and fail
        // again.
        PrintFixed("fcat: ");
        PrintFixed(e.what());
        PrintFixed("\n");
    } catch (...) {
        PrintFixed("fcat: unexpected failure\n");
    }
    return fcat::kExitError;
}

// fcat lint: every problem of a package, as file:line:column findings or JSON.

#include <stdlib.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "fcat/commands/command_context.h"
#include "fcat/failure.h"
#include "fcat/lint/category_checker.h"
#include "fcat/lint/index_checker.h"
#include "fcat/lint/module_check.h"
#include "host/xms.h"

namespace fcat {
namespace {

// A private directory for the scratch cache and unpacked files, removed afterwards.
class ScratchDirectory {
public:
    // mkdtemp writes the chosen name over the six X characters, so it needs a string it can
    // change. If it fails the constructor throws, and no destructor runs for a directory that was
    // never made.
    ScratchDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fcat-lint-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw Failure("cannot make a scratch directory under " +
                          std::filesystem::temp_directory_path().string());
        m_path = pattern;
    }
    ~ScratchDirectory() {
        // The overload with an error code does not throw for file system errors, which matters in
        // a destructor; a directory that cannot be removed is left behind silently.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would remove the directory while the other object still uses it.
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::filesystem::path& Path() const noexcept { return m_path; }

private:
    std::filesystem::path m_path;
};

// Judges by the name alone, in either letter case, and does not look at the content.
bool HasPackedExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return extension == ".xms";
}

std::string ReadAll(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are in the file, so offsets into the text are offsets
    // into the file.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file's XML, unpacked into the scratch directory first when it is packed.
std::string ReadXml(const std::filesystem::path& path, const std::filesystem::path& scratch,
                    std::size_t number) {
    if (!HasPackedExtension(path))
        return ReadAll(path);
    // The number keeps files of the same name in different directories apart: Lint passes the
    // count of files read so far, so the index gets 0.
    const std::filesystem::path unpacked =
        scratch / ("unpacked-" + std::to_string(number) + ".xml");
    fc::host::UnpackFile(path, unpacked);
    return ReadAll(unpacked);
}

// Gives one spelling per path, so that pkg/./a.xml and pkg/a.xml find the same entry in Lint's
// map. It works on the text and does not resolve symbolic links.
std::string Normal(const std::filesystem::path& path) {
    return std::filesystem::absolute(path).lexically_normal().string();
}

struct LintRun {
    lint::Report report;
    lint::ModuleCounts counts;
};

// Runs the own pass over the index and the linked files, then the module's check. A missing or
// unreadable index ends the run early, but as a finding, so that --json still prints a list. The
// name in shownIndex serves only for display; files are opened through the session's path.
LintRun Lint(Session& session, const std::string& shownIndex) {
    LintRun run;
    const std::filesystem::path indexPath = session.PackagePath();
    if (!std::filesystem::is_regular_file(indexPath)) {
        run.report.Error(shownIndex, {}, {}, {}, {}, "no package index file here");
        return run;
    }
    const ScratchDirectory scratch;

    // The files are held by pointer because the map and the index reference below refer to them
    // while the vector grows.
    std::vector<std::unique_ptr<lint::SourceFile>> files;
    std::unordered_map<std::string, const lint::SourceFile*> byPath;
    try {
        files.push_back(std::make_unique<lint::SourceFile>(
            shownIndex, ReadXml(indexPath, scratch.Path(), files.size())));
    } catch (const std::exception& e) {
        run.report.Error(shownIndex, {}, {}, {}, {}, std::string("cannot read: ") + e.what());
        return run;
    }
    const lint::SourceFile& index = *files.front();
    // The index is entered too, so that a path the module opened can be traced back to it, and so
    // that a link to the index itself is not read as a category file.
    byPath[Normal(indexPath)] = &index;

    lint::PackageModel model;
    // The index must come first: it names the category files, and it puts the aliases into the
    // model that is handed on to their checks.
    const auto links = lint::CheckIndexFile(index, run.report, model);
    const std::filesystem::path shownDirectory = std::filesystem::path(shownIndex).parent_path();
    for (const lint::CategoryFileLink& link : links) {
        const std::string path = Normal(indexPath.parent_path() / link.name);
        if (byPath.contains(path))
            continue;  // linked twice: the index check says so
        std::error_code error;
        // With the error code, a path that cannot be examined counts as missing instead of
        // throwing.
        if (!std::filesystem::is_regular_file(path, error)) {
            run.report.Error(link.place.file, link.place.position, "Link", "file", link.name,
                             "no such file beside the index file");
            continue;
        }
        // Builds the name from the user's own spelling: for my-package/index.xml and the link
        // rules/a.xml it shows my-package/rules/a.xml.
        const std::string shown = (shownDirectory / link.name).lexically_normal().string();
        try {
            files.push_back(std::make_unique<lint::SourceFile>(
                shown, ReadXml(path, scratch.Path(), files.size())));
        } catch (const std::exception& e) {
            // Reported at the Link, since there is no text of the file to point into. The loop
            // goes on, so that one bad file does not hide the findings in the others.
            run.report.Error(link.place.file, link.place.position, "Link", "file", link.name,
                             std::string("the file cannot be read: ") + e.what());
            continue;
        }
        byPath[path] = files.back().get();
        lint::CheckCategoryFile(*files.back(), run.report, model);
    }
    // Comes after the loop because a link may name a category from a file read later.
    lint::CheckCategoryLinks(run.report, model);

    // Leads from a path the module opened to the text the own pass read, also for a packed file,
    // which is entered under its package path and not its scratch path. Gives nullptr for an
    // unknown path.
    const auto lookup = [&byPath](const std::string& opened) -> const lint::SourceFile* {
        if (opened.empty())
            return nullptr;
        const auto found = byPath.find(Normal(opened));
        return found == byPath.end() ? nullptr : found->second;
    };
    // Must follow the own pass: the module's refusals are reported according to the errors already
    // in the report. The scratch directory has to live until this returns.
    run.counts = lint::CheckWithModule(session, scratch.Path() / "lint.cache", index, lookup, model,
                                       run.report);
    return run;
}

void Print(const LintRun& run, const std::string& shownIndex, bool json) {
    const auto diagnostics = run.report.Sorted();
    // The JSON form is the bare list, [] when nothing was found; the summary line would make the
    // output unparsable.
    if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (const lint::Diagnostic& diagnostic : diagnostics)
            list.push_back(lint::DiagnosticJson(diagnostic));
        std::cout << list.dump(2) << '\n';
        return;
    }
    for (const lint::Diagnostic& diagnostic : diagnostics)
        std::cout << lint::FormatDiagnostic(diagnostic) << '\n';
    const std::size_t errors = run.report.Errors(), warnings = run.report.Warnings();
    std::cout << shownIndex << ": ";
    // One error and no warnings reads "1 error, 0 warnings, " before the counts; both numbers
    // appear as soon as one is not zero.
    if (errors == 0 && warnings == 0)
        std::cout << "ok, ";
    else
        std::cout << errors << (errors == 1 ? " error, " : " errors, ") << warnings
                  << (warnings == 1 ? " warning, " : " warnings, ");
    std::cout << run.counts.categories << " categories, " << run.counts.rules << " rules\n";
}

}  // namespace

void AddLintCommand(CLI::App& app, CommandContext& context) {
    CLI::App* command = app.add_subcommand(
        "lint", "Check a package: every problem, as file:line:column: error|warning: message");
    // Shared because the flag is written while the arguments are parsed, after this function has
    // returned; the callback's copy keeps it alive.
    auto strict = std::make_shared<bool>(false);
    command->add_flag("--strict", *strict, "Count warnings as errors (exit status 2)");
    command->footer(
        "Errors are what the module refuses (lint reads the package and compiles it into a\n"
        "scratch cache, as compile does); warnings are values the module reads otherwise than\n"
        "written and rules or categories that can never match. Lines and columns count from\n"
        "1, columns in characters. Exit status: 0 without errors, 2 with any error (or any\n"
        "warning under --strict). --json prints a list of {\"file\", \"line\", \"column\",\n"
        "\"severity\", \"element\", \"message\"} (plus \"attribute\" and \"value\" when named).\n"
        "-v LEVEL also shows the module's trace lines.\n"
        "Example: fcat lint --package my-package/index.xml");
    command->callback([&context, strict] {
        Session& session = context.GetSession();
        // A path given by the user is shown as given, only tidied, so that findings can be opened
        // from the same directory.
        const std::string shownIndex =
            context.options.package.empty()
                ? session.PackagePath().string()
                : std::filesystem::path(context.options.package).lexically_normal().string();
        LintRun run = Lint(session, shownIndex);
        // Done after Lint, because a warning turned into an error earlier could pass for the
        // explanation of a module refusal and suppress it. Done before Print, so that the output
        // and the exit status agree.
        if (*strict)
            run.report.MakeWarningsErrors();
        Print(run, shownIndex, context.options.json);
        if (run.report.Errors() > 0)
            context.exitCode = kExitError;
    });
}

}  // namespace fcat

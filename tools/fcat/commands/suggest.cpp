// fcat suggest: a starting package for the files that are there.

#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "fc/category_id_text.h"
#include "fcat/commands/command_context.h"
#include "fcat/failure.h"
#include "fcat/file_inventory.h"
#include "fcat/matching.h"
#include "fcat/package_suggestion.h"
#include "fcat/table.h"

namespace fcat {
namespace {

// Turns a set of files into a category package on disk and then checks that package by using it.
// The callback takes the files from an inventory or describes the given paths, has SuggestPackage
// derive the categories, and writes them out. Verify then opens the written index in a session of
// its own and compares what each described file matches with what was suggested. Report gathers
// categories, files and mismatches into the JSON that is saved beside the package and also printed
// with the JSON option. The file list and the package's member lists share one index throughout,
// so neither may be reordered or filtered between these steps.
struct SuggestOptions {
    std::string output;
    std::optional<std::string> inventory;
    std::vector<std::string> paths;
    std::string forms = "ownership,hashes,prefixes";
    std::size_t prefixDepth = 3;
    bool force = false;
    // hardware_concurrency may return 0 when the count is unknown, so the default is raised to at
    // least one job.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
};

// Starts with every form off and turns on those named. Names are compared exactly, without
// trimming: "ownership,hashes" sets two forms, "ownership, hashes" fails on " hashes", and
// "ownership,,hashes" fails on the empty name. A trailing comma is accepted, because getline then
// finds nothing more to read.
SuggestionForms ParseForms(const SuggestOptions& options) {
    SuggestionForms forms{false, false, false, false, options.prefixDepth};
    std::istringstream list(options.forms);
    for (std::string form; std::getline(list, form, ',');) {
        if (form == "ownership")
            forms.ownership = true;
        else if (form == "packages")
            forms.packages = true;
        else if (form == "hashes")
            forms.hashes = true;
        else if (form == "prefixes")
            forms.prefixes = true;
        else
            throw Failure("unknown form \"" + form + "\" (ownership, packages, hashes, prefixes)");
    }
    return forms;
}

// A missing directory passes, and an existing path that is no directory is refused even with
// force, which lifts only the emptiness test.
void RequireEmptyOutput(const std::filesystem::path& directory, bool force) {
    std::error_code error;
    if (!std::filesystem::exists(directory, error))
        return;
    if (!std::filesystem::is_directory(directory, error))
        throw Failure(directory.string() + " exists and is not a directory");
    if (!force && !std::filesystem::is_empty(directory, error))
        throw Failure(directory.string() + " is not empty (--force writes into it anyway)");
}

// Sets make the comparison independent of the order in which categories are suggested or matched,
// and of duplicates.
struct Mismatch {
    std::string path;
    std::set<fc::CategoryId> expected;
    std::set<fc::CategoryId> matched;
};

// Compiles the written package and matches every file against it: each must get exactly
// its suggested categories.
std::vector<Mismatch> Verify(const std::filesystem::path& index, const GlobalOptions& global,
                             const std::vector<InventoryFile>& files,
                             const SuggestedPackage& package, unsigned jobs) {
    // The copy keeps the caller's other global options but points at the new index, with the cache
    // and state settings emptied.
    GlobalOptions options = global;
    options.package = index.string();
    options.cache.clear();
    options.state.clear();
    Session session(options);
    const Matcher matcher(session.Categorizer(CacheUse::Compile));
    // One slot per file lets the parallel tasks write their results without a lock, as each
    // touches only its own element. It also keeps the mismatches in file order, whichever task
    // ends first.
    std::vector<std::optional<Mismatch>> results(files.size());
    ParallelFor(files.size(), jobs, [&](std::size_t i) {
        // Leaves only the task for this file; the others go on.
        if (!files[i].error.empty())
            return;
        Mismatch check{files[i].path, {}, {}};
        // members[i] belongs to files[i] and holds positions in package.categories, not ids.
        for (const std::size_t c : package.members[i])
            check.expected.insert(package.categories[c].id);
        try {
            for (const auto& category : matcher.Match(files[i].description)) {
                fc::CategoryId id;
                CheckModule(category->GetId(&id), "cannot read a category id");
                check.matched.insert(id);
            }
        } catch (const std::exception&) {
            check.matched.clear();
        }
        // Extra categories count as well as missing ones: expected {A} with matched {A, B} is a
        // mismatch.
        if (check.expected != check.matched)
            results[i] = std::move(check);
    });
    std::vector<Mismatch> mismatches;
    for (auto& result : results)
        if (result)
            mismatches.push_back(std::move(*result));
    return mismatches;
}

// The set is sorted, so the same ids are listed in the same order on each run.
nlohmann::json IdList(const std::set<fc::CategoryId>& ids) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& id : ids)
        list.push_back(fc::FormatCategoryId(id));
    return list;
}

nlohmann::json Report(const std::filesystem::path& index, const SuggestOptions& options,
                      const std::vector<InventoryFile>& files, const SuggestedPackage& package,
                      const std::vector<Mismatch>& mismatches) {
    nlohmann::json categories = nlohmann::json::array();
    for (const auto& category : package.categories)
        categories.push_back({{"id", fc::FormatCategoryId(category.id)},
                              {"name", category.name},
                              {"form", category.form},
                              {"weight", category.weight},
                              {"files", category.files}});
    nlohmann::json listed = nlohmann::json::array();
    nlohmann::json skipped = nlohmann::json::array();
    for (std::size_t i = 0; i < files.size(); ++i) {
        // A file with an error goes to "skipped" and nowhere else, so "files" and "skipped"
        // together have as many entries as the input. The closing message of the command relies on
        // this for its file count.
        if (!files[i].error.empty()) {
            skipped.push_back({{"path", files[i].path}, {"error", files[i].error}});
            continue;
        }
        std::set<fc::CategoryId> ids;
        for (const std::size_t c : package.members[i])
            ids.insert(package.categories[c].id);
        listed.push_back({{"path", files[i].path}, {"categories", IdList(ids)}});
    }
    nlohmann::json wrong = nlohmann::json::array();
    for (const auto& mismatch : mismatches)
        wrong.push_back({{"path", mismatch.path},
                         {"expected", IdList(mismatch.expected)},
                         {"matched", IdList(mismatch.matched)}});
    nlohmann::json forms = nlohmann::json::array();
    // Splits the text in the same way as ParseForms, which has already rejected unknown names by
    // the time a report is built.
    std::istringstream list(options.forms);
    for (std::string form; std::getline(list, form, ',');)
        forms.push_back(form);
    return {{"package", index.string()}, {"forms", forms},     {"categories", categories},
            {"files", listed},           {"skipped", skipped}, {"verified", mismatches.empty()},
            {"mismatches", wrong}};
}

}  // namespace

void AddSuggestCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<SuggestOptions>();
    CLI::App* command = app.add_subcommand(
        "suggest",
        "Write a starting package for the files that are there: categories by package "
        "ownership and checksum state, exact hash lists for unowned executables, path "
        "prefixes.");
    command->footer(
        "The package is compiled and every file matched against it before the command ends;\n"
        "report.json beside index.xml lists the categories and each file's categories.\n"
        "Example: fcat suggest -o policy /usr/bin /usr/local/bin\n"
        "         fcat suggest -o policy --forms ownership,packages --inventory inventory.jsonl");
    command->add_option("-o,--output", options->output, "Directory of the new package")->required();
    command
        ->add_option("--inventory", options->inventory,
                     "JSON lines of files with their facts (fcat scan --jsonl --facts)")
        ->check(CLI::ExistingFile);
    command->add_option("paths", options->paths, "Files and directories to describe");
    command->add_option("--forms", options->forms,
                        "Forms of categories: ownership, packages, hashes, prefixes (default: "
                        "ownership,hashes,prefixes)");
    command
        ->add_option("--prefix-depth", options->prefixDepth,
                     "Path components of a prefix category (default 3: /usr/local/bin/)")
        ->check(CLI::Range(1, 64));
    command->add_flag("--force", options->force, "Write into a directory that is not empty");
    command->add_option("-j,--jobs", options->jobs, "Files described in parallel (default: cores)")
        ->check(CLI::Range(1u, 1024u));
    command->callback([&context, options] {
        // Both sides are equal when both sources are given (true == true) or neither is (false ==
        // false), so exactly one source gets past this test.
        if (options->inventory.has_value() == !options->paths.empty())
            throw Failure("give either --inventory FILE or paths to describe");
        // The forms and the output directory are checked before the session is opened and the
        // files are described, so a mistake in either fails early.
        const SuggestionForms forms = ParseForms(*options);
        const std::filesystem::path directory(options->output);
        RequireEmptyOutput(directory, options->force);
        Session& session = context.GetSession();
        std::vector<InventoryFile> files;
        if (options->inventory) {
            std::ifstream in(*options->inventory);
            files = ReadInventory(in, session);
        } else {
            files = ScanInventory(options->paths, session, options->jobs);
        }
        const SuggestedPackage package = SuggestPackage(files, forms);
        // Must come before WritePackage, so that the message's "nothing written" holds.
        if (package.categories.empty())
            throw Failure("no file gives a category in the chosen forms; nothing written");
        WritePackage(package, directory);
        const auto index = std::filesystem::absolute(directory / "index.xml");
        const auto mismatches = Verify(index, context.options, files, package, options->jobs);
        const nlohmann::json report = Report(index, *options, files, package, mismatches);
        // Saved before the mismatch failure below, whose message sends the user to this file. The
        // temporary stream is closed at the end of the statement.
        std::ofstream(directory / "report.json") << report.dump(2) << '\n';
        if (context.options.json) {
            std::cout << report.dump(2) << '\n';
        } else {
            Table table({"FILES", "FORM", "CATEGORY"});
            for (const auto& category : package.categories)
                table.AddRow({std::to_string(category.files), category.form, category.name});
            table.Print(std::cout);
            std::cout << "\nWrote " << index.string() << " (" << package.categories.size()
                      << " categories, " << files.size() - report["skipped"].size() << " files).\n";
        }
        // Comes last, so the package, its report and the normal output are already there when a
        // mismatch makes the command fail.
        if (!mismatches.empty()) {
            for (const auto& mismatch : mismatches)
                std::cerr << "fcat: " << mismatch.path
                          << " does not match its suggested categories\n";
            throw Failure("the written package does not give " + std::to_string(mismatches.size()) +
                          " files their suggested categories (see report.json)");
        }
    });
}

}  // namespace fcat

// fcat diff: what changes for a set of files when one package replaces another.

#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "fc/category_id_text.h"
#include "fcat/category_view.h"
#include "fcat/commands/command_context.h"
#include "fcat/explanation_view.h"
#include "fcat/failure.h"
#include "fcat/file_inventory.h"
#include "fcat/graphviz.h"
#include "fcat/table.h"
#include "fcat/text.h"

namespace fcat {
namespace {

// The files come from either inventory or paths, and the callback refuses both or neither. summary
// shapes the text output alone, and dot takes precedence over JSON.
struct DiffOptions {
    std::string from;
    std::string to;
    std::optional<std::string> inventory;
    std::vector<std::string> paths;
    bool dot = false;
    bool summary = false;
    // hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps at least
    // one job.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
};

// One file under both packages: the categories only the new one gives it (with the new
// package's deciding rule) and those only the old one gave it (with the old rule).
struct FileChange {
    std::string path;
    std::vector<fc::ExplainedCategory> added;
    std::vector<fc::ExplainedCategory> removed;
    // The other package's side of each change: why an added category did not match before
    // and why a removed one no longer matches (its rules' nearest misses), by id.
    std::map<fc::CategoryId, fc::ExplainedCategory> otherSide;
    // Why the file was not compared, taken from the inventory or from an exception while matching;
    // empty otherwise.
    std::string error;

    bool Changed() const noexcept { return !added.empty() || !removed.empty(); }
};

// Categories of `a` that `b` lacks, in `a`'s order.
std::vector<fc::ExplainedCategory> Without(const std::vector<fc::ExplainedCategory>& a,
                                           const std::vector<fc::ExplainedCategory>& b) {
    // Categories are the same when their ids are, so one whose name or rules differ between the
    // packages is not reported as a change.
    std::vector<fc::ExplainedCategory> only;
    for (const auto& category : a) {
        const bool shared = std::any_of(b.begin(), b.end(),
                                        [&](const auto& other) { return other.id == category.id; });
        if (!shared)
            only.push_back(category);
    }
    return only;
}

// Gives a set, so that two results can be compared with == whatever order the categories were
// enumerated in.
std::set<fc::CategoryId> MatchedIds(fc::IFileCategorizer5& categorizer, const fc::FileInfo5& file) {
    oqa::Ptr<oqa::IEnumerator> matches;
    const oqa::result_t result = categorizer.MatchCategories(file, matches.Ref());
    CheckModule(result, "cannot match");
    std::set<fc::CategoryId> ids;
    // CheckModule lets success codes other than sOk pass; here they mean that nothing matched, and
    // the enumerator is not read.
    if (result != oqa::sOk)
        return ids;
    for (const auto& category : CollectCategories(matches.Get())) {
        fc::CategoryId id;
        CheckModule(category->GetId(&id), "cannot read a category id");
        ids.insert(id);
    }
    return ids;
}

// Stores what the other package says about the changed categories. Compare calls it crosswise: the
// misses from before for the added ones, those from after for the removed ones. An id cannot be in
// both lists, since each holds what the other package lacks, so one map by id serves both.
void KeepMisses(const fc::Explanation& explanation,
                const std::vector<fc::ExplainedCategory>& changed, FileChange& change) {
    for (const auto& miss : explanation.misses) {
        const bool wanted = std::any_of(changed.begin(), changed.end(), [&](const auto& category) {
            return category.id == miss.id;
        });
        // A changed category without a recorded miss gets no entry, and readers of otherSide have
        // to allow for that.
        if (wanted)
            change.otherSide.emplace(miss.id, miss);
    }
}

std::vector<FileChange> Compare(const std::vector<InventoryFile>& files,
                                fc::IFileCategorizer5& from, fc::IFileCategorizer5& to,
                                unsigned jobs) {
    // Sized in advance, so that each task writes to its own element and needs no lock; the results
    // also keep the order of files, whatever order the tasks end in. Both categorizers are shared
    // by the tasks.
    std::vector<FileChange> changes(files.size());
    ParallelFor(files.size(), jobs, [&](std::size_t i) {
        FileChange& change = changes[i];
        change.path = files[i].path;
        change.error = files[i].error;
        if (!change.error.empty())
            return;
        // Caught per file: one that cannot be matched is reported with its error, and the
        // comparison of the others goes on.
        try {
            // Matching is several times cheaper than explaining: only a file whose categories
            // differ is explained, on both sides.
            if (MatchedIds(from, files[i].description) == MatchedIds(to, files[i].description))
                return;
            const fc::Explanation before = Explain(from, files[i].description, {.misses = true});
            const fc::Explanation after = Explain(to, files[i].description, {.misses = true});
            // With {X, Y} before and {Y, Z} after, Z is added and X is removed.
            change.added = Without(after.categories, before.categories);
            change.removed = Without(before.categories, after.categories);
            KeepMisses(before, change.added, change);
            KeepMisses(after, change.removed, change);
        } catch (const std::exception& e) {
            change.error = e.what();
        }
    });
    return changes;
}

// CountByChange uses the dumped text of this array as a key, so equal lists of ids have to give
// equal arrays.
nlohmann::json Ids(const std::vector<fc::ExplainedCategory>& categories) {
    nlohmann::json ids = nlohmann::json::array();
    for (const auto& category : categories)
        ids.push_back(fc::FormatCategoryId(category.id));
    return ids;
}

std::string Names(const std::vector<fc::ExplainedCategory>& categories, const char* sign) {
    std::string names;
    for (const auto& category : categories)
        names += (names.empty() ? "" : " ") + std::string(sign) + Utf8(category.name);
    return names;
}

struct CategoryCount {
    std::string name;
    std::size_t gained = 0;
    std::size_t lost = 0;
};

// Files per category gained and lost, by id.
std::map<fc::CategoryId, CategoryCount> CountByCategory(const std::vector<FileChange>& changes) {
    // A file counts once for each category it changes: one that swaps A for B adds 1 to A's lost
    // and 1 to B's gained. The columns can therefore add up to more than the number of files.
    std::map<fc::CategoryId, CategoryCount> counts;
    for (const auto& change : changes) {
        for (const auto& category : change.added) {
            counts[category.id].name = Utf8(category.name);
            ++counts[category.id].gained;
        }
        for (const auto& category : change.removed) {
            counts[category.id].name = Utf8(category.name);
            ++counts[category.id].lost;
        }
    }
    return counts;
}

// Files per change (the same categories added and removed), most frequent first.
std::vector<std::pair<const FileChange*, std::size_t>> CountByChange(
    const std::vector<FileChange>& changes) {
    // Keyed by the pair of JSON texts, so files with the same added and removed ids fall together.
    // A row keeps a pointer into changes, which must outlive it; any file of the group will do,
    // since callers read just its categories.
    std::map<std::pair<std::string, std::string>, std::pair<const FileChange*, std::size_t>> byKey;
    for (const auto& change : changes) {
        if (!change.Changed())
            continue;
        auto& entry = byKey[{Ids(change.added).dump(), Ids(change.removed).dump()}];
        entry.first = &change;
        ++entry.second;
    }
    std::vector<std::pair<const FileChange*, std::size_t>> rows;
    for (const auto& [key, entry] : byKey)
        rows.push_back(entry);
    // Stable, so changes with equal counts stay in the map's key order and the output does not
    // vary between runs: counts 2, 5, 5 become 5, 5, 2 with the fives in their former order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return rows;
}

nlohmann::json DiffJson(const std::vector<FileChange>& changes) {
    nlohmann::json files = nlohmann::json::array();
    nlohmann::json errors = nlohmann::json::array();
    std::size_t changed = 0;
    for (const auto& change : changes) {
        if (!change.error.empty()) {
            errors.push_back({{"path", change.path}, {"error", change.error}});
            continue;
        }
        if (!change.Changed())
            continue;
        ++changed;
        nlohmann::json rules = nlohmann::json::array();
        // Shows one change from both sides: "rule" is the first rule of the package that gives the
        // category, and the key passed as other holds the misses of the package that does not. An
        // added category gets "before", a removed one "after". The category must have at least one
        // rule, as front() requires.
        const auto describe = [&](const fc::ExplainedCategory& category, const char* what,
                                  const char* other) {
            nlohmann::json entry = {{"id", fc::FormatCategoryId(category.id)},
                                    {"change", what},
                                    {"rule", ToJson(category.rules.front())}};
            // Stays an empty array when no miss was recorded, so the key is present either way.
            nlohmann::json misses = nlohmann::json::array();
            if (const auto found = change.otherSide.find(category.id);
                found != change.otherSide.end())
                misses = ToJson(found->second)["rules"];
            entry[other] = misses;
            rules.push_back(std::move(entry));
        };
        for (const auto& category : change.added)
            describe(category, "added", "before");
        for (const auto& category : change.removed)
            describe(category, "removed", "after");
        files.push_back({{"path", change.path},
                         {"added", Ids(change.added)},
                         {"removed", Ids(change.removed)},
                         {"rules", rules}});
    }
    nlohmann::json byChange = nlohmann::json::array();
    for (const auto& [change, count] : CountByChange(changes))
        byChange.push_back(
            {{"added", Ids(change->added)}, {"removed", Ids(change->removed)}, {"files", count}});
    nlohmann::json byCategory = nlohmann::json::array();
    for (const auto& [id, count] : CountByCategory(changes))
        byCategory.push_back({{"id", fc::FormatCategoryId(id)},
                              {"name", count.name},
                              {"gained", count.gained},
                              {"lost", count.lost}});
    // The summary's "files" counts the compared ones: of 10 files with 2 errors it gives 8.
    return {{"files", files},
            {"errors", errors},
            {"summary",
             {{"files", changes.size() - errors.size()},
              {"changed", changed},
              {"errors", errors.size()},
              {"changes", byChange},
              {"categories", byCategory}}}};
}

void PrintDiff(const std::vector<FileChange>& changes, bool summaryOnly) {
    std::size_t compared = 0;
    for (const auto& change : changes) {
        // Skipped files are named on standard error even with summaryOnly, and are left out of
        // compared.
        if (!change.error.empty()) {
            std::cerr << "fcat: skipped " << change.path << ": " << change.error << '\n';
            continue;
        }
        ++compared;
        if (!change.Changed() || summaryOnly)
            continue;
        std::cout << change.path << '\n';
        for (const auto& category : change.added)
            std::cout << "  + " << Utf8(category.name) << "  by "
                      << RuleSummary(category.rules.front()) << '\n';
        for (const auto& category : change.removed) {
            std::cout << "  - " << Utf8(category.name) << "  was "
                      << RuleSummary(category.rules.front()) << '\n';
            // The text output shows the misses for lost categories alone; the JSON output has them
            // for gained ones as well.
            const auto now = change.otherSide.find(category.id);
            if (now == change.otherSide.end())
                continue;
            for (const auto& rule : now->second.rules)
                std::cout << "      now " << RuleSummary(rule) << '\n';
        }
    }
    const auto rows = CountByChange(changes);
    if (rows.empty()) {
        std::cout << "No file changes its categories (" << compared << " files compared).\n";
        return;
    }
    // Each changed file falls in exactly one row, so the rows add up to the number of changed
    // files: 5 and 2 give 7.
    std::size_t changed = 0;
    for (const auto& [change, count] : rows)
        changed += count;
    std::cout << (summaryOnly ? "" : "\n") << compared << " files compared, " << changed
              << " change their categories.\n\n";
    Table table({"FILES", "CHANGE"});
    // The space between the halves is added only when both have names: "+Games -Tools", but
    // "+Games" alone.
    for (const auto& [change, count] : rows)
        table.AddRow({std::to_string(count),
                      Names(change->added, "+") +
                          (change->added.empty() || change->removed.empty() ? "" : " ") +
                          Names(change->removed, "-")});
    table.Print(std::cout);
    std::cout << '\n';
    Table categories({"GAINED", "LOST", "CATEGORY"});
    for (const auto& [id, count] : CountByCategory(changes))
        categories.AddRow({std::to_string(count.gained), std::to_string(count.lost), count.name});
    categories.Print(std::cout);
}

// Categories as nodes (green when they gain files, red when they lose them) and, for every
// file that moved, an edge from each category it left to each it joined, weighted by the
// number of files.
void PrintDot(const std::vector<FileChange>& changes) {
    // Fills in for an empty side. A file that only gains X flows from this node to X even when it
    // keeps other categories, since the flows are built from the changes alone.
    const std::string none = "(no category)";
    std::map<std::pair<std::string, std::string>, std::size_t> flows;
    for (const auto& change : changes) {
        if (!change.Changed() || !change.error.empty())
            continue;
        std::vector<std::string> left, joined;
        for (const auto& category : change.removed)
            left.push_back(fc::FormatCategoryId(category.id));
        for (const auto& category : change.added)
            joined.push_back(fc::FormatCategoryId(category.id));
        if (left.empty())
            left.push_back(none);
        if (joined.empty())
            joined.push_back(none);
        // Every pairing is counted: a file that leaves A and B and joins C adds 1 to A -> C and 1
        // to B -> C. The edge labels can thus add up to more than the number of files.
        for (const auto& from : left)
            for (const auto& to : joined)
                ++flows[{from, to}];
    }
    const auto counts = CountByCategory(changes);
    std::cout << "digraph diff {\n  rankdir=LR;\n  node [shape=box, style=filled];\n";
    for (const auto& [id, count] : counts) {
        // A tie is green: 2 gained and 2 lost give palegreen, 1 gained and 2 lost give lightpink.
        const char* color = count.gained >= count.lost ? "palegreen" : "lightpink";
        std::cout << "  " << DotText(fc::FormatCategoryId(id)) << " [label="
                  << DotText({count.name, "+" + std::to_string(count.gained) + " / -" +
                                              std::to_string(count.lost) + " files"})
                  << ", fillcolor=" << color << "];\n";
    }
    // Declared only when an edge uses it, so that it does not stand alone in the graph.
    if (std::any_of(flows.begin(), flows.end(), [&](const auto& flow) {
            return flow.first.first == none || flow.first.second == none;
        }))
        std::cout << "  " << DotText(none) << " [fillcolor=white];\n";
    for (const auto& [flow, files] : flows)
        std::cout << "  " << DotText(flow.first) << " -> " << DotText(flow.second)
                  << " [label=" << DotText(std::to_string(files)) << "];\n";
    std::cout << "}\n";
}

// Takes the options by value, so the caller's global options keep their own package, cache and
// state. The caller's unique_ptr owns the session, and the returned reference is valid while it
// does.
Session& OpenPackage(std::unique_ptr<Session>& session, GlobalOptions options,
                     const std::string& package) {
    options.package = package;
    // Each package keeps its own cache and state, named after it.
    options.cache.clear();
    options.state.clear();
    session = std::make_unique<Session>(std::move(options));
    return *session;
}

}  // namespace

void AddDiffCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<DiffOptions>();
    CLI::App* command = app.add_subcommand(
        "diff",
        "Compare two packages over a set of files: which files gain or lose which categories, "
        "and by which rule.");
    command->footer(
        "Exit status: 0 when no file changes, 1 when some do, 2 on error.\n"
        "Example: fcat diff --from old/index.xml --to new/index.xml /usr/bin\n"
        "         fcat scan --jsonl --facts /usr/bin > inventory.jsonl\n"
        "         fcat diff --from old/index.xml --to new/index.xml --inventory "
        "inventory.jsonl --json");
    command->add_option("--from", options->from, "Index file of the package in use")
        ->required()
        ->check(CLI::ExistingFile);
    command->add_option("--to", options->to, "Index file of the package to roll out")
        ->required()
        ->check(CLI::ExistingFile);
    command
        ->add_option("--inventory", options->inventory,
                     "JSON lines of files with their facts (fcat scan --jsonl --facts)")
        ->check(CLI::ExistingFile);
    command->add_option("paths", options->paths, "Files and directories to describe and compare");
    command->add_flag("--summary", options->summary,
                      "Print only the files per change and per category");
    command->add_flag("--dot", options->dot,
                      "Write a Graphviz graph of the categories that gain or lose files");
    command->add_option("-j,--jobs", options->jobs, "Files compared in parallel (default: cores)")
        ->check(CLI::Range(1u, 1024u));
    command->callback([&context, options] {
        // Holds when both are given (true == true) or neither is (false == false), so exactly one
        // source of files passes.
        if (options->inventory.has_value() == !options->paths.empty())
            throw Failure("give either --inventory FILE or paths to compare");
        // Two sessions apart from the one in context, since each is bound to one package. Declared
        // ahead of the categorizers, so they are destroyed after them.
        std::unique_ptr<Session> fromSession;
        std::unique_ptr<Session> toSession;
        Session& from = OpenPackage(fromSession, context.options, options->from);
        Session& to = OpenPackage(toSession, context.options, options->to);
        const auto fromCategorizer = from.Categorizer();
        const auto toCategorizer = to.Categorizer();
        // The files are described once, through the from session, and both categorizers get the
        // same facts, so a difference comes from the packages and not from a second look at the
        // files.
        std::vector<InventoryFile> files;
        if (options->inventory) {
            std::ifstream in(*options->inventory);
            files = ReadInventory(in, from);
        } else {
            files = ScanInventory(options->paths, from, options->jobs);
        }
        const auto changes = Compare(files, *fromCategorizer, *toCategorizer, options->jobs);
        if (options->dot)
            PrintDot(changes);
        else if (context.options.json)
            std::cout << DiffJson(changes).dump(2) << '\n';
        else
            PrintDiff(changes, options->summary);
        // kExitNoMatch is 1; for this command it says that at least one file changed.
        const bool changed = std::any_of(changes.begin(), changes.end(),
                                         [](const FileChange& c) { return c.Changed(); });
        context.exitCode = changed ? kExitNoMatch : kExitSuccess;
    });
}

}  // namespace fcat

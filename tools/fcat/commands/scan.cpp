// fcat scan: describe and match every file under the given paths.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "fcat/category_view.h"
#include "fcat/commands/command_context.h"
#include "fcat/description.h"
#include "fcat/failure.h"
#include "fcat/matching.h"
#include "fcat/table.h"

namespace fcat {
namespace {

struct ScanOptions {
    std::vector<std::string> paths;
    bool summary = false;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
};

struct ScannedFile {
    std::string path;
    std::vector<CategoryView> categories;  // best first
    std::string error;                     // set when the file was skipped
};

// Regular files under the paths. Directory links are not followed (so a link loop cannot
// trap the walk); links to files are, like any file. Unreadable entries are reported.
std::vector<std::filesystem::path> CollectFiles(const std::vector<std::string>& roots,
                                                std::vector<ScannedFile>& skipped) {
    std::vector<std::filesystem::path> files;
    for (const std::string& root : roots) {
        std::error_code error;
        if (std::filesystem::is_regular_file(root, error)) {
            files.emplace_back(root);
            continue;
        }
        if (!std::filesystem::is_directory(root, error)) {
            skipped.push_back({root, {}, error ? error.message() : "not a file or directory"});
            continue;
        }
        auto it = std::filesystem::recursive_directory_iterator(
            root, std::filesystem::directory_options::skip_permission_denied, error);
        for (; !error && it != std::filesystem::recursive_directory_iterator();
             it.increment(error)) {
            std::error_code typeError;
            if (it->is_regular_file(typeError)) {
                files.push_back(it->path());
            } else if (it->is_symlink(typeError) &&
                       !std::filesystem::exists(it->path(), typeError)) {
                skipped.push_back({it->path().string(), {}, "broken symbolic link"});
            }
        }
        if (error)
            skipped.push_back({root, {}, error.message()});
    }
    std::sort(files.begin(), files.end());
    return files;
}

class Progress {
public:
    explicit Progress(std::size_t total)
        : m_total(total), m_enabled(::isatty(STDERR_FILENO) == 1) {}
    ~Progress() {
        if (m_enabled)
            std::cerr << "\r\033[K" << std::flush;
    }
    void Step() {
        const std::size_t done = ++m_done;
        if (!m_enabled || (done % 64 != 0 && done != m_total))
            return;
        const std::lock_guard lock(m_mutex);
        std::cerr << "\rscanning: " << done << "/" << m_total << " files" << std::flush;
    }

private:
    std::size_t m_total;
    bool m_enabled;
    std::atomic<std::size_t> m_done{0};
    std::mutex m_mutex;
};

ScannedFile ScanOne(const std::filesystem::path& file, Session& session, const Matcher& matcher) {
    ScannedFile result{file.string(), {}, {}};
    try {
        const fc::host::FileFacts facts = session.Describe(file);
        const fc::FileInfo5 info = DescribeFacts(facts);
        for (const auto& category : matcher.Match(info, false, 5))
            result.categories.push_back(ViewCategory(*category, session, std::nullopt));
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

std::vector<ScannedFile> ScanAll(const std::vector<std::filesystem::path>& files, unsigned jobs,
                                 Session& session, const Matcher& matcher) {
    std::vector<ScannedFile> results(files.size());
    std::atomic<std::size_t> next{0};
    Progress progress(files.size());
    // A failure outside ScanOne's own (out of memory while reporting one) must not end a
    // worker thread, which would end the program: the first one is rethrown here.
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto work = [&] {
        try {
            for (std::size_t i; (i = next++) < files.size();) {
                results[i] = ScanOne(files[i], session, matcher);
                progress.Step();
            }
        } catch (...) {
            const std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
            next = files.size();
        }
    };
    {
        std::vector<std::jthread> workers;
        for (unsigned j = 1; j < std::min<std::size_t>(jobs, files.size()); ++j)
            workers.emplace_back(work);
        work();
    }
    if (failure)
        std::rethrow_exception(failure);
    return results;
}

std::string Names(const std::vector<CategoryView>& categories) {
    std::string names;
    for (const auto& category : categories)
        names += (names.empty() ? "" : ", ") + category.name;
    return names;
}

struct SummaryRow {
    std::string id, name;
    std::size_t files = 0;
};

std::vector<SummaryRow> Summarize(const std::vector<ScannedFile>& results) {
    std::map<std::string, SummaryRow> byId;
    std::size_t unmatched = 0;
    for (const auto& file : results) {
        if (!file.error.empty())
            continue;
        if (file.categories.empty())
            ++unmatched;
        for (const auto& category : file.categories) {
            SummaryRow& row = byId[fc::FormatCategoryId(category.id)];
            row.id = fc::FormatCategoryId(category.id);
            row.name = category.name;
            ++row.files;
        }
    }
    std::vector<SummaryRow> rows;
    for (auto& [id, row] : byId)
        rows.push_back(std::move(row));
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.files > b.files; });
    rows.push_back({"", "(no category)", unmatched});
    return rows;
}

void PrintHuman(const std::vector<ScannedFile>& results, const ScanOptions& options) {
    if (options.summary) {
        Table table({"FILES", "CATEGORY", "ID"});
        for (const auto& row : Summarize(results))
            table.AddRow({std::to_string(row.files), row.name, row.id});
        table.Print(std::cout);
    } else {
        Table table({"FILE", "BEST", "CATEGORIES"});
        for (const auto& file : results) {
            if (!file.error.empty())
                continue;
            table.AddRow({file.path, file.categories.empty() ? "-" : file.categories.front().name,
                          Names(file.categories)});
        }
        table.Print(std::cout);
    }
    for (const auto& file : results)
        if (!file.error.empty())
            std::cerr << "fcat: skipped " << file.path << ": " << file.error << '\n';
}

nlohmann::json ToJson(const std::vector<ScannedFile>& results, const ScanOptions& options) {
    nlohmann::json files = nlohmann::json::array(), errors = nlohmann::json::array();
    for (const auto& file : results) {
        if (!file.error.empty()) {
            errors.push_back({{"path", file.path}, {"error", file.error}});
            continue;
        }
        nlohmann::json categories = nlohmann::json::array();
        for (const auto& category : file.categories)
            categories.push_back(ToJson(category));
        files.push_back({{"path", file.path},
                         {"best", file.categories.empty() ? nlohmann::json() : categories.front()},
                         {"categories", categories}});
    }
    nlohmann::json document = {{"files", files}, {"errors", errors}};
    if (options.summary) {
        nlohmann::json summary = nlohmann::json::array();
        for (const auto& row : Summarize(results))
            summary.push_back({{"id", row.id.empty() ? nlohmann::json() : nlohmann::json(row.id)},
                               {"name", row.name},
                               {"files", row.files}});
        document["summary"] = summary;
    }
    return document;
}

}  // namespace

void AddScanCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<ScanOptions>();
    CLI::App* command = app.add_subcommand(
        "scan",
        "Describe every file under the paths, match it, and print its best and all categories.");
    command->footer(
        "Example: fcat scan --summary /usr/bin\n         fcat scan --jobs 4 --json ~/bin > "
        "scan.json");
    command->add_option("paths", options->paths, "Files and directories")->required();
    command->add_flag("--summary", options->summary, "Print the number of files per category");
    command->add_option("-j,--jobs", options->jobs, "Files matched in parallel (default: cores)")
        ->check(CLI::Range(1u, 1024u));
    command->callback([&context, options] {
        Session& session = context.GetSession();
        const Matcher matcher(session.Categorizer());
        std::vector<ScannedFile> skipped;
        const auto files = CollectFiles(options->paths, skipped);
        auto results = ScanAll(files, options->jobs, session, matcher);
        results.insert(results.end(), skipped.begin(), skipped.end());
        if (context.options.json) {
            std::cout << ToJson(results, *options).dump(2) << '\n';
        } else {
            PrintHuman(results, *options);
        }
    });
}

}  // namespace fcat

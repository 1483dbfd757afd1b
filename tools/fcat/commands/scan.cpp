// fcat scan: describe and match every file under the given paths.
//
// A walker thread finds the files, worker threads describe and match them, and the main
// thread writes the results in walk order as they come in. At most a window of files is
// between the walker and the output, so a scan of any size holds little memory: with
// --jsonl or --json each result is written and dropped, with --summary only the counts
// are kept (a table for people keeps its rows).

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "fcat/category_view.h"
#include "fcat/commands/command_context.h"
#include "fcat/description.h"
#include "fcat/explanation_view.h"
#include "fcat/facts_json.h"
#include "fcat/failure.h"
#include "fcat/file_names.h"
#include "fcat/file_walk.h"
#include "fcat/matching.h"
#include "fcat/table.h"
#include "fcat/tested_fields.h"

namespace fcat {
namespace {

// The CPUs this process may run on (its affinity mask), which a container or taskset
// may make fewer than the machine's.
unsigned UsableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

struct ScanOptions {
    std::vector<std::string> paths;
    bool summary = false;
    bool jsonl = false;
    bool facts = false;
    bool explain = false;
    WalkOptions walk;
    unsigned jobs = UsableCpus();
};

struct ScannedFile {
    std::string path;                      // bytes, as walked
    std::vector<CategoryView> categories;  // best first
    std::optional<fc::host::FileFacts> facts;
    std::string error;                           // set when the file could not be described
    std::optional<fc::Explanation> explanation;  // with --explain
};

ScannedFile ScanOne(WalkEntry entry, Session& session, const Matcher& matcher,
                    const fc::host::DescribeRequest& request, bool keepFacts, bool explain) {
    ScannedFile result{
        std::move(entry.path), {}, std::nullopt, std::move(entry.error), std::nullopt};
    if (!result.error.empty())
        return result;
    try {
        fc::host::FileFacts facts = session.Describe(result.path, request);
        const fc::FileInfo5 info = DescribeFacts(facts);
        for (const auto& category : matcher.Match(info))
            result.categories.push_back(ViewCategory(*category, session, std::nullopt));
        if (explain)
            result.explanation = Explain(matcher.Categorizer(), info, {});
        if (keepFacts)
            result.facts = std::move(facts);
    } catch (const std::filesystem::filesystem_error& e) {
        result.error = FileErrorText(e);
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

// Walker -> workers -> the consumer, in walk order, with at most `window` files between
// the walker and the consumer.
class ScanPipeline {
public:
    explicit ScanPipeline(std::size_t window) : m_window(window) {}

    // Walker side.
    void Push(WalkEntry entry) {
        std::unique_lock lock(m_mutex);
        m_roomLeft.wait(lock, [&] { return m_found - m_taken < m_window || m_stopped; });
        if (m_stopped)
            throw std::runtime_error("the scan was stopped");  // ends the walk
        m_queue.push_back({m_found++, std::move(entry)});
        m_work.notify_one();
    }
    void WalkDone() {
        const std::lock_guard lock(m_mutex);
        m_walkDone = true;
        m_work.notify_all();
        m_results.notify_all();
    }

    // Worker side: false when there is no more work.
    bool Take(std::size_t& sequence, WalkEntry& entry) {
        std::unique_lock lock(m_mutex);
        m_work.wait(lock, [&] { return !m_queue.empty() || m_walkDone || m_stopped; });
        if (m_queue.empty() || m_stopped)
            return false;
        sequence = m_queue.front().first;
        entry = std::move(m_queue.front().second);
        m_queue.pop_front();
        return true;
    }
    void Done(std::size_t sequence, ScannedFile file) {
        const std::lock_guard lock(m_mutex);
        m_done.emplace(sequence, std::move(file));
        m_results.notify_all();
    }

    // Consumer side: the next file in walk order, nullopt at the end; waits at most
    // `timeout` (then nullopt with `timedOut`).
    std::optional<ScannedFile> Next(std::chrono::milliseconds timeout, bool& timedOut) {
        std::unique_lock lock(m_mutex);
        timedOut = !m_results.wait_for(lock, timeout, [&] {
            return m_done.count(m_taken) != 0 || (m_walkDone && m_taken == m_found) || m_stopped;
        });
        if (m_failure)
            std::rethrow_exception(m_failure);
        const auto found = m_done.find(m_taken);
        if (timedOut || found == m_done.end())
            return std::nullopt;
        ScannedFile file = std::move(found->second);
        m_done.erase(found);
        ++m_taken;
        m_roomLeft.notify_one();
        return file;
    }

    std::size_t Found() {
        const std::lock_guard lock(m_mutex);
        return m_found;
    }
    bool WalkIsDone() {
        const std::lock_guard lock(m_mutex);
        return m_walkDone;
    }

    // Any side: a failure that must end the scan (out of memory outside a file's own
    // work). The walker and the workers stop; the consumer's next Next throws it.
    void Fail(std::exception_ptr failure) noexcept {
        const std::lock_guard lock(m_mutex);
        if (!m_failure)
            m_failure = failure;
        m_stopped = true;
        m_work.notify_all();
        m_results.notify_all();
        m_roomLeft.notify_all();
    }
    // The consumer's side of the same, when it leaves by an exception of its own.
    void Stop() noexcept {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_work.notify_all();
        m_results.notify_all();
        m_roomLeft.notify_all();
    }

private:
    const std::size_t m_window;
    std::mutex m_mutex;
    std::condition_variable m_work, m_results, m_roomLeft;
    std::deque<std::pair<std::size_t, WalkEntry>> m_queue;
    std::map<std::size_t, ScannedFile> m_done;
    std::size_t m_found = 0, m_taken = 0;
    bool m_walkDone = false;
    bool m_stopped = false;
    std::exception_ptr m_failure;
};

// A status line on stderr when it is a terminal, redrawn a few times a second, during
// the walk too.
class Progress {
public:
    Progress() : m_enabled(::isatty(STDERR_FILENO) == 1) {}
    ~Progress() { Clear(); }

    void Show(std::size_t done, std::size_t found, bool walkDone) {
        const auto now = std::chrono::steady_clock::now();
        if (!m_enabled || now - m_lastShown < std::chrono::milliseconds(200))
            return;
        m_lastShown = now;
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        const auto rate = static_cast<std::size_t>(seconds > 0 ? done / seconds : 0);
        // The walk stays only a window ahead, so the total is known once it is done.
        std::cerr << "\r\033[Kscanning: " << done;
        if (walkDone)
            std::cerr << "/" << found;
        std::cerr << " files, " << rate << " files/s" << std::flush;
        m_shown = true;
    }
    void Clear() {
        if (m_shown)
            std::cerr << "\r\033[K" << std::flush;
        m_shown = false;
    }

private:
    bool m_enabled;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_lastShown{};
};

std::string Names(const std::vector<CategoryView>& categories) {
    std::string names;
    for (const auto& category : categories)
        names += (names.empty() ? "" : ", ") + category.name;
    return names;
}

// With an explanation, each category also carries its "weight" and deciding "rule".
nlohmann::json CategoriesJson(const ScannedFile& file) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& category : file.categories) {
        nlohmann::json entry = ToJson(category);
        if (file.explanation)
            AddDecidingRule(entry, *file.explanation, category.id);
        list.push_back(std::move(entry));
    }
    return list;
}

std::string Dump(const nlohmann::json& value, int indent = -1) {
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct SummaryRow {
    std::string id, name;
    std::size_t files = 0;
};

class Summary {
public:
    void Add(const ScannedFile& file) {
        if (!file.error.empty())
            return;
        if (file.categories.empty())
            ++m_unmatched;
        for (const auto& category : file.categories) {
            SummaryRow& row = m_byId[fc::FormatCategoryId(category.id)];
            row.id = fc::FormatCategoryId(category.id);
            row.name = category.name;
            ++row.files;
        }
    }
    std::vector<SummaryRow> Rows() const {
        std::vector<SummaryRow> rows;
        for (const auto& [id, row] : m_byId)
            rows.push_back(row);
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a.files > b.files; });
        rows.push_back({"", "(no category)", m_unmatched});
        return rows;
    }

private:
    std::map<std::string, SummaryRow> m_byId;
    std::size_t m_unmatched = 0;
};

// Writes results as they come, in the chosen form; tells whether any file failed.
class ScanOutput {
public:
    ScanOutput(const ScanOptions& options, bool json) : m_options(options), m_json(json) {
        if (m_json && !m_options.jsonl)
            std::cout << "{\"files\": [";
    }

    void Add(const ScannedFile& file) {
        m_summary.Add(file);
        const std::string path = EscapeFileName(file.path);
        if (!file.error.empty())
            m_failed = true;
        if (m_options.jsonl) {
            nlohmann::json line = {{"path", path}};
            if (!file.error.empty()) {
                line["error"] = file.error;
            } else {
                line["categories"] = CategoriesJson(file);
                if (file.facts)
                    line["facts"] = FactsJson(*file.facts);
            }
            std::cout << Dump(line) << '\n' << std::flush;
        } else if (!file.error.empty()) {
            m_errors.push_back({path, file.error});
        } else if (m_json) {
            const nlohmann::json categories = CategoriesJson(file);
            nlohmann::json entry = {
                {"path", path},
                {"best", categories.empty() ? nlohmann::json() : categories.front()},
                {"categories", categories}};
            if (file.facts)
                entry["facts"] = FactsJson(*file.facts);
            std::cout << (m_firstFile ? "\n" : ",\n") << Dump(entry);
            m_firstFile = false;
        } else if (!m_options.summary) {
            m_table.AddRow({path, file.categories.empty() ? "-" : file.categories.front().name,
                            Names(file.categories)});
        }
    }

    void Finish() {
        if (m_options.jsonl)
            return;
        if (m_json) {
            nlohmann::json errors = nlohmann::json::array();
            for (const auto& [path, error] : m_errors)
                errors.push_back({{"path", path}, {"error", error}});
            std::cout << "],\n\"errors\": " << Dump(errors);
            if (m_options.summary) {
                nlohmann::json summary = nlohmann::json::array();
                for (const auto& row : m_summary.Rows())
                    summary.push_back(
                        {{"id", row.id.empty() ? nlohmann::json() : nlohmann::json(row.id)},
                         {"name", row.name},
                         {"files", row.files}});
                std::cout << ",\n\"summary\": " << Dump(summary);
            }
            std::cout << "}\n";
            return;
        }
        if (m_options.summary) {
            Table table({"FILES", "CATEGORY", "ID"});
            for (const auto& row : m_summary.Rows())
                table.AddRow({std::to_string(row.files), row.name, row.id});
            table.Print(std::cout);
        } else {
            m_table.Print(std::cout);
        }
        std::cout.flush();
        for (const auto& [path, error] : m_errors)
            std::cerr << "fcat: " << path << ": " << error << '\n';
    }

    bool Failed() const noexcept { return m_failed; }

private:
    const ScanOptions& m_options;
    const bool m_json;
    Summary m_summary;
    Table m_table{{"FILE", "BEST", "CATEGORIES"}};
    std::vector<std::pair<std::string, std::string>> m_errors;
    bool m_firstFile = true;
    bool m_failed = false;
};

bool Scan(const ScanOptions& options, bool json, Session& session, const Matcher& matcher) {
    // Facts for the inventory are complete; otherwise only what the rules can test.
    const fc::host::DescribeRequest request =
        options.facts ? fc::host::DescribeRequest{} : TestedFacts(matcher.Categorizer());
    ScanPipeline pipeline(std::max<std::size_t>(256, options.jobs * 16));
    // An exception must not leave a thread (that ends the program), nor leave the consumer
    // while the others wait for it (that hangs it): either one stops all of them.
    const auto guarded = [&pipeline](auto body) {
        return [&pipeline, body] {
            try {
                body();
            } catch (...) {
                pipeline.Fail(std::current_exception());
            }
        };
    };
    std::jthread walker(guarded([&] {
        WalkFiles(options.paths, options.walk,
                  [&](WalkEntry entry) { pipeline.Push(std::move(entry)); });
        pipeline.WalkDone();
    }));
    std::vector<std::jthread> workers;
    struct StopOnExit {
        ScanPipeline& pipeline;
        ~StopOnExit() {
            if (std::uncaught_exceptions() > 0)
                pipeline.Stop();
        }
    } stopOnExit{pipeline};
    for (unsigned j = 0; j < options.jobs; ++j)
        workers.emplace_back(guarded([&] {
            std::size_t sequence = 0;
            WalkEntry entry;
            while (pipeline.Take(sequence, entry))
                pipeline.Done(sequence, ScanOne(std::move(entry), session, matcher, request,
                                                options.facts, options.explain));
        }));

    ScanOutput output(options, json);
    Progress progress;
    std::size_t done = 0;
    for (;;) {
        bool timedOut = false;
        auto file = pipeline.Next(std::chrono::milliseconds(100), timedOut);
        if (!file && !timedOut)
            break;
        if (file) {
            if (options.jsonl || json)
                progress.Clear();
            output.Add(*file);
            ++done;
        }
        progress.Show(done, pipeline.Found(), pipeline.WalkIsDone());
    }
    progress.Clear();
    output.Finish();
    return !output.Failed();
}

}  // namespace

void AddScanCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<ScanOptions>();
    CLI::App* command = app.add_subcommand(
        "scan",
        "Describe every file under the paths, match it, and print its best and all categories.");
    command->footer(
        "A path that cannot be read is reported (on stderr, or as an \"error\" entry in JSON)\n"
        "and the scan goes on; the exit status is then 2, after all results.\n"
        "Example: fcat scan --summary /usr/bin\n"
        "         fcat scan --jsonl --facts --exclude '*.pyc' --one-file-system /usr > "
        "inventory.jsonl");
    command->add_option("paths", options->paths, "Files and directories")->required();
    command->add_flag("--summary", options->summary, "Print the number of files per category");
    command->add_flag("--jsonl", options->jsonl,
                      "Write one JSON object per file as it is done: {\"path\", \"categories\"} "
                      "or {\"path\", \"error\"}");
    command->add_flag("--facts", options->facts,
                      "Also write each file's facts, keyed like match --jsonl input");
    command->add_flag("--explain", options->explain,
                      "With --jsonl or --json, give each category its weight and the rule that "
                      "matched (see fcat explain)");
    command
        ->add_option("--exclude", options->walk.excludes,
                     "Skip entries matching this pattern (repeatable); a pattern without "
                     "'/' is matched against names, one with '/' against whole paths")
        ->allow_extra_args(false);
    command->add_flag("-x,--one-file-system", options->walk.oneFileSystem,
                      "Do not enter directories on other file systems");
    command
        ->add_option("-j,--jobs", options->jobs,
                     "Files described in parallel (default: the CPUs this process may use)")
        ->check(CLI::Range(1u, 1024u));
    command->callback([&context, options] {
        Session& session = context.GetSession();
        const Matcher matcher(session.Categorizer());
        if (!Scan(*options, context.options.json, session, matcher))
            context.exitCode = kExitError;
    });
}

}  // namespace fcat

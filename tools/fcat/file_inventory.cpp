/*
 * Builds the list of files to be matched, from JSON lines or from a walk over paths. Both ways
 * yield InventoryFile entries that hold the written path with either a description or an error
 * text. A file that cannot be described from disk keeps its entry with the error, while a line
 * that cannot be read ends the whole reading with a Failure.
 */
#include "fcat/file_inventory.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "fcat/description.h"
#include "fcat/failure.h"
#include "fcat/file_names.h"
#include "fcat/file_walk.h"

namespace fcat {

namespace {

// `bytes` is the file's name as the system has it; the inventory keeps its written form.
InventoryFile FromDisk(const std::string& bytes, Session& session) {
    InventoryFile file{EscapeFileName(bytes), {}, {}};
    // A failure is stored in the entry so that one unreadable file does not stop the rest.
    // filesystem_error derives from std::exception, so its handler has to come first.
    try {
        file.description = DescribeFacts(session.Describe(bytes));
    } catch (const std::filesystem::filesystem_error& e) {
        file.error = FileErrorText(e);
    } catch (const std::exception& e) {
        file.error = e.what();
    }
    return file;
}

// The checks run in order of precedence: an "error" is passed on, "facts" serve as the
// description, "categories" cause the file to be described from disk again, and otherwise the line
// itself is the description.
InventoryFile FromLine(const nlohmann::json& line, Session& session) {
    if (!line.is_object() || !line.contains("path") || !line["path"].is_string())
        throw std::invalid_argument("an inventory line needs a \"path\"");
    const std::string path = line["path"];
    if (line.contains("error"))
        return {path, {}, line["error"].is_string() ? line["error"].get<std::string>() : "error"};
    if (line.contains("facts")) {
        // Facts that leave out the path or name take them from the line's path.
        nlohmann::json facts = line["facts"];
        if (facts.is_object() && !facts.contains("path"))
            facts["path"] = path;
        // A path of a/b.txt gives the name b.txt.
        if (facts.is_object() && !facts.contains("name"))
            facts["name"] = std::filesystem::path(path).filename().string();
        return {path, BuildDescription(DescriptionOptions::FromJson(facts), nullptr), {}};
    }
    if (line.contains("categories")) {
        const auto bytes = UnescapeFileName(path);
        if (!bytes)
            return {path, {}, "not a written file name"};
        return FromDisk(*bytes, session);
    }
    return {path, BuildDescription(DescriptionOptions::FromJson(line), nullptr), {}};
}

}  // namespace

std::vector<InventoryFile> ReadInventory(std::istream& in, Session& session) {
    std::vector<InventoryFile> files;
    std::string text;
    // Blank lines are counted too, so the number in a message matches the line in the input.
    for (std::size_t number = 1; std::getline(in, text); ++number) {
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        try {
            files.push_back(FromLine(nlohmann::json::parse(text), session));
        } catch (const std::exception& e) {
            throw Failure("inventory line " + std::to_string(number) + ": " + e.what());
        }
    }
    return files;
}

std::vector<InventoryFile> ScanInventory(const std::vector<std::string>& paths, Session& session,
                                         unsigned jobs) {
    std::vector<std::string> found;
    std::vector<InventoryFile> skipped;
    WalkFiles(paths, {}, [&](WalkEntry entry) {
        if (entry.error.empty())
            found.push_back(std::move(entry.path));
        else
            skipped.push_back({EscapeFileName(entry.path), {}, std::move(entry.error)});
    });
    // Sized up front so that each call writes its own slot: no lock is needed, and the order of
    // found is kept whichever thread finishes first.
    std::vector<InventoryFile> files(found.size());
    const bool progress = ::isatty(STDERR_FILENO) == 1;
    std::atomic<std::size_t> done{0};
    std::mutex progressMutex;
    ParallelFor(found.size(), jobs, [&](std::size_t i) {
        files[i] = FromDisk(found[i], session);
        const std::size_t count = ++done;
        // With 130 files, progress is shown at 64, 128 and 130. The lock keeps the output of
        // several threads from mixing.
        if (progress && (count % 64 == 0 || count == found.size())) {
            const std::lock_guard lock(progressMutex);
            std::cerr << "\rdescribing: " << count << "/" << found.size() << " files" << std::flush;
        }
    });
    if (progress && !found.empty())
        std::cerr << "\r\033[K" << std::flush;
    files.insert(files.end(), skipped.begin(), skipped.end());
    return files;
}

// Threads draw indices from one shared counter, so no index is handed out twice and a slow item
// does not hold up the others. The calling thread works too: 4 jobs for 10 items start three
// workers, and 0 jobs count as one. An exception that leaves work on a worker thread ends the
// process.
void ParallelFor(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i; (i = next++) < count;)
            work(i);
    };
    // Declared after next and run, so the destructors of the jthreads join before either of those
    // is destroyed.
    std::vector<std::jthread> workers;
    for (unsigned j = 1; j < std::min<std::size_t>(std::max(jobs, 1u), count); ++j)
        workers.emplace_back(run);
    run();
}

}  // namespace fcat

#pragma once
// The files that diff and suggest work on: read from an inventory (the JSON lines that
// `fcat scan --jsonl` writes) or described on the fly from paths on disk.
//
// An inventory line is {"path": P, "categories": [...], "facts": {...}} with the facts
// keyed like `fcat match --jsonl` input, {"path": P, "error": MESSAGE} for a file the scan
// could not read, or a bare `match --jsonl` description that has a "path". Facts without
// "path" or "name" take them from the line's path; a line without facts is described from
// disk when its file is there.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "fc/file_info.h"
#include "fcat/session.h"

namespace fcat {

struct InventoryFile {
    std::string path;  // in its written form (see file_names.h)
    fc::FileInfo5 description;
    std::string error;  // set when the file has no description
};

// Every line of the inventory, in order; blank lines are skipped. A line that is not
// JSON or has no "path" throws Failure naming the line.
std::vector<InventoryFile> ReadInventory(std::istream& in, Session& session);

// Every file under the paths in walk order (see file_walk.h), described in parallel (`jobs`
// threads); what cannot be walked or read is kept with its error. Progress goes to stderr
// when it is a terminal.
std::vector<InventoryFile> ScanInventory(const std::vector<std::string>& paths, Session& session,
                                         unsigned jobs);

// Calls work(i) for every i below count on `jobs` threads (the caller's among them).
void ParallelFor(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& work);

}  // namespace fcat

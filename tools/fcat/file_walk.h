#pragma once
// Walks the files under a list of roots, depth first, each directory's entries in byte
// order, without holding more than the directories on the current path.
//
// A root that is a file is yielded as it stands. Under a directory, regular files and
// symbolic links that lead to regular files are yielded; directories are entered, but
// links to directories are not followed (a loop cannot trap the walk). What cannot be
// walked (a root that does not exist, a directory that cannot be read, a broken link) is
// yielded with an error, and the walk goes on. Other entries (devices, sockets, FIFOs)
// are not files to describe and are passed over.

#include <functional>
#include <string>
#include <vector>

namespace fcat {

struct WalkOptions {
    // fnmatch(3) patterns. One without "/" is tested against each entry's name, one with
    // "/" against its whole path as walked ("*" also matches "/"); an excluded directory
    // is not entered. Roots are never excluded.
    std::vector<std::string> excludes;
    bool oneFileSystem = false;  // do not enter directories on other file systems than their root
};

struct WalkEntry {
    std::string path;   // as walked: the root as given, then "/" and each name
    std::string error;  // empty for a file to describe
};

// Calls `visit` for every entry in walk order.
void WalkFiles(const std::vector<std::string>& roots, const WalkOptions& options,
               const std::function<void(WalkEntry)>& visit);

}  // namespace fcat

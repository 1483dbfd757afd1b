/*
 * Walks each root by mutual recursion: Root hands a directory to Directory, which lists it and
 * passes each child that is not excluded to Entry, which goes back to Directory for
 * subdirectories. Files and failures both go through the same visit callback, called
 * synchronously, and a failure ends only its own branch. Root uses stat and Entry uses lstat, so a
 * root that links to a directory is walked while such a link further down is not.
 */
#include "fcat/file_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace fcat {
namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

bool IsExcluded(const std::string& path, const std::string& name, const WalkOptions& options) {
    for (const std::string& pattern : options.excludes) {
        const bool wholePath = pattern.find('/') != std::string::npos;
        if (::fnmatch(pattern.c_str(), (wholePath ? path : name).c_str(), 0) == 0)
            return true;
    }
    return false;
}

// A root that ends in "/" gets no second slash: "/" and "etc" give "/etc".
std::string Join(const std::string& directory, const std::string& name) {
    return !directory.empty() && directory.back() == '/' ? directory + name
                                                         : directory + "/" + name;
}

// Keeps references to the options and the callback, so both must outlive the walker.
class Walker {
public:
    Walker(const WalkOptions& options, const std::function<void(WalkEntry)>& visit)
        : m_options(options), m_visit(visit) {}

    void Root(const std::string& root) {
        struct stat info {};
        if (::stat(root.c_str(), &info) != 0) {
            m_visit({root, std::strerror(errno)});
        } else if (S_ISDIR(info.st_mode)) {
            // Must be set before descending, because Entry compares subdirectories with it.
            m_rootDevice = info.st_dev;
            Directory(root);
        } else if (S_ISREG(info.st_mode)) {
            m_visit({root, {}});
        } else {
            m_visit({root, "not a regular file or directory"});
        }
    }

private:
    void Directory(const std::string& path) {
        std::vector<std::string> names;
        {
            // The inner block closes the handle before the recursion starts, so a deep tree does
            // not hold one open descriptor per level.
            const std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(path.c_str()));
            if (!directory) {
                m_visit({path, std::string("cannot read the directory: ") + std::strerror(errno)});
                return;
            }
            while (const dirent* entry = ::readdir(directory.get())) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
        }
        // readdir promises no order; sorting makes the walk repeatable.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string child = Join(path, name);
            if (!IsExcluded(child, name, m_options))
                Entry(child);
        }
    }

    void Entry(const std::string& path) {
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0) {
            m_visit({path, std::strerror(errno)});
            return;
        }
        if (S_ISDIR(link.st_mode)) {
            // A directory on another device is passed over without a visit.
            if (!m_options.oneFileSystem || link.st_dev == m_rootDevice)
                Directory(path);
            return;
        }
        if (S_ISREG(link.st_mode)) {
            m_visit({path, {}});
            return;
        }
        if (!S_ISLNK(link.st_mode))
            return;
        struct stat target {};
        if (::stat(path.c_str(), &target) != 0) {
            // lstat has just found the link itself, so ENOENT here points to its target. A link to
            // anything but a regular file falls through unreported.
            m_visit({path, errno == ENOENT ? "broken symbolic link" : std::strerror(errno)});
        } else if (S_ISREG(target.st_mode)) {
            m_visit({path, {}});
        }
    }

    const WalkOptions& m_options;
    const std::function<void(WalkEntry)>& m_visit;
    dev_t m_rootDevice = 0;
};

}  // namespace

void WalkFiles(const std::vector<std::string>& roots, const WalkOptions& options,
               const std::function<void(WalkEntry)>& visit) {
    for (const std::string& root : roots)
        Walker(options, visit).Root(root);
}

}  // namespace fcat

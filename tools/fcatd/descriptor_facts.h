#pragma once
// Describing a file that is already open, from its descriptor alone: the path is the
// kernel's name for the descriptor (/proc/self/fd), the content is read through the
// descriptor, and the package database is asked about that path. Nothing is re-opened by
// path, so a file renamed or replaced while it is judged cannot be swapped in.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>

#include "host/fileinfo/dpkg_database.h"
#include "host/fileinfo/file_format.h"
#include "host/fileinfo/file_info_provider.h"

namespace fcatd {

// What tells one version of a file from another: any write changes size, mtime or ctime.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;

    static FileIdentity Of(const struct stat& info) noexcept;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& identity) const noexcept;
};

// The path of an open descriptor; a deleted file keeps the kernel's " (deleted)" suffix.
// Empty when /proc cannot say.
std::string DescriptorPath(int fd);

// The format from the first bytes, read with pread (the descriptor's offset is kept).
fc::host::FileFormat ProbeFormat(int fd);

// Throws std::filesystem::filesystem_error when the descriptor cannot be read or is not a
// regular file. `packages` may be null (no ownership facts).
fc::host::FileFacts DescribeDescriptor(int fd, const fc::host::DpkgDatabase* packages);

}  // namespace fcatd

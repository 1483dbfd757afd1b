/*
 * Gathers what is known about an open file: its identity, path, format, hashes and owning package.
 * Contents and metadata are read through the descriptor, so they belong to the opened file even if
 * its path now names another. The path serves for names, error messages and the package lookup.
 */
#include "fcatd/descriptor_facts.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "host/fileinfo/file_hashes.h"

namespace fcatd {
namespace {

[[noreturn]] void ThrowFileError(const char* what, const std::string& path, int error) {
    throw std::filesystem::filesystem_error(what, path,
                                            std::error_code(error, std::generic_category()));
}

std::int64_t Nanoseconds(const struct timespec& time) noexcept {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

FileIdentity FileIdentity::Of(const struct stat& info) noexcept {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size), Nanoseconds(info.st_mtim),
            Nanoseconds(info.st_ctim)};
}

std::size_t FileIdentityHash::operator()(const FileIdentity& identity) const noexcept {
    std::size_t seed = 0;
    // Each part is mixed with the seed so far, so equal values in different fields, such as mtime
    // and ctime, do not simply cancel out.
    for (const std::uint64_t part :
         {identity.device, identity.inode, static_cast<std::uint64_t>(identity.size),
          static_cast<std::uint64_t>(identity.mtimeNs),
          static_cast<std::uint64_t>(identity.ctimeNs)})
        seed ^=
            std::hash<std::uint64_t>{}(part) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    return seed;
}

std::string DescriptorPath(int fd) {
    std::error_code error;
    // The kernel adds " (deleted)" to the link text of an unlinked file, so the result need not be
    // a path that exists.
    const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return error ? std::string() : path.string();
}

fc::host::FileFormat ProbeFormat(int fd) {
    std::array<std::uint8_t, fc::host::kFileFormatProbeSize> head{};
    // pread leaves the descriptor's offset where it was. An empty or unreadable file counts as
    // Other.
    const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    if (got <= 0)
        return fc::host::FileFormat::Other;
    return fc::host::DetectFileFormat(std::span(head.data(), static_cast<std::size_t>(got)));
}

fc::host::FileFacts DescribeDescriptor(int fd, const fc::host::DpkgDatabase* packages) {
    const std::string path = DescriptorPath(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        ThrowFileError("cannot stat", path, errno);
    // fstat succeeded and set no errno, so EINVAL is given explicitly.
    if (!S_ISREG(info.st_mode))
        ThrowFileError("not a regular file", path, EINVAL);
    // A duplicate or earlier reader may have moved the shared offset; hashing has to begin at the
    // first byte.
    if (::lseek(fd, 0, SEEK_SET) < 0)
        ThrowFileError("cannot seek", path, errno);

    fc::host::FileFacts facts;
    facts.path = path;
    facts.name = std::filesystem::path(path).filename().string();
    std::array<std::uint8_t, fc::host::kFileFormatProbeSize> head{};
    std::size_t headSize = 0;
    // The call also yields the head bytes, so the format needs no second read.
    const auto hashes = fc::host::HashFile(fd, head, headSize);
    if (!hashes)
        ThrowFileError("cannot read", path, errno);
    facts.md5 = hashes->md5;
    facts.sha256 = hashes->sha256;
    facts.format = fc::host::DetectFileFormat(std::span(head.data(), headSize));

    // Without a database, or an owner in it, the package fields and flags keep their defaults.
    const auto owner = packages ? packages->FindOwner(path) : std::nullopt;
    if (owner) {
        namespace flags = fc::host::signature_flags;
        facts.packageName = owner->package->name;
        facts.productName = owner->package->source;
        facts.productVersion = owner->package->version;
        facts.signatureFlags |= flags::PackageOwned;
        // The flags build up: a packaged file changed since installation has PackageOwned and
        // ChecksumRecorded but not ChecksumMatches, while one with no recorded sum has
        // PackageOwned alone.
        if (owner->recordedMd5) {
            facts.signatureFlags |= flags::ChecksumRecorded;
            if (*owner->recordedMd5 == facts.md5)
                facts.signatureFlags |= flags::ChecksumMatches;
        }
    }
    return facts;
}

}  // namespace fcatd

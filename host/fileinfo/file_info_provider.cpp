/*
 * Describes one regular file through a single open descriptor, so type check, content, format and
 * ownership lookup refer to the same opened file even if its path is replaced meanwhile. The
 * descriptor's resolved path selects the package record first, because a recorded checksum decides
 * whether an MD5 is needed. Hashing then also fills the head from which the format is detected,
 * and the package facts and flags come last.
 */
#include "host/fileinfo/file_info_provider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "host/fileinfo/file_hashes.h"

namespace fc::host {
namespace {

class FileDescriptor {
public:
    // Takes ownership of the descriptor; a negative value from a failed open is accepted and never
    // closed.
    explicit FileDescriptor(int fd) noexcept : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const noexcept { return m_fd; }

private:
    int m_fd;
};

// The error code is passed by value, so building the exception cannot overwrite it through errno.
[[noreturn]] void ThrowFileError(const char* what, const std::filesystem::path& file, int error) {
    throw std::filesystem::filesystem_error(what, file,
                                            std::error_code(error, std::generic_category()));
}

// Where the opened file lies, all links resolved: the kernel's name of the descriptor,
// else the canonical form of the path.
std::filesystem::path ResolvedPath(int fd, const std::filesystem::path& absolute) {
    std::error_code error;
    std::filesystem::path resolved =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    if (!error && resolved.is_absolute())
        return resolved;
    // Reached when the descriptor link cannot be read, for example without a mounted /proc; if
    // this fails too, the unresolved path is used for the lookup.
    resolved = std::filesystem::canonical(absolute, error);
    return error ? absolute : resolved;
}

}  // namespace

FileInfoProvider::FileInfoProvider(std::shared_ptr<const DpkgDatabase> packages)
    : m_packages(std::move(packages)) {}

FileInfoProvider::FileInfoProvider() : FileInfoProvider(DpkgDatabase::Load()) {}

FileFacts FileInfoProvider::Describe(const std::filesystem::path& file,
                                     const DescribeRequest& request) const {
    const std::filesystem::path absolute = std::filesystem::absolute(file).lexically_normal();
    // O_NONBLOCK: a FIFO must not stall the scan; it is refused below as not regular.
    const FileDescriptor fd(::open(absolute.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0)
        ThrowFileError("cannot open", absolute, errno);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        ThrowFileError("cannot stat", absolute, errno);
    if (S_ISDIR(info.st_mode))
        ThrowFileError("not a regular file", absolute, EISDIR);
    if (!S_ISREG(info.st_mode))
        ThrowFileError("not a regular file", absolute, EINVAL);

    FileFacts facts;
    facts.name = absolute.filename().string();
    facts.path = absolute.string();
    std::optional<FileOwnership> ownership;
    if (m_packages)
        ownership = m_packages->FindOwner(ResolvedPath(fd.Get(), absolute).string());
    const bool checkSum = request.checksumState && ownership && ownership->recordedMd5;

    std::array<std::uint8_t, kFileFormatProbeSize> head{};
    std::size_t headSize = 0;
    const auto hashes =
        HashFile(fd.Get(), head, headSize, {request.md5 || checkSum, request.sha256});
    if (!hashes)
        ThrowFileError("cannot read", absolute, errno);
    // pread takes its own offset, so it works although hashing has already advanced the
    // descriptor. Short reads are continued; end of file or an error returns the count so far.
    const ReadAt readAt = [&fd](std::uint64_t offset, std::span<std::uint8_t> into) {
        std::size_t done = 0;
        while (done < into.size()) {
            const ssize_t got = ::pread(fd.Get(), into.data() + done, into.size() - done,
                                        static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    };
    // Limited to headSize so that the zero padding after a short file is not taken for content.
    facts.format = DetectFileFormat(std::span(head.data(), headSize), readAt);
    // An MD5 computed only for the checksum comparison stays out of the result: with md5 off,
    // ChecksumMatches can be set while this field is empty.
    if (request.md5)
        facts.md5 = hashes->md5;
    facts.sha256 = hashes->sha256;
    if (!ownership)
        return facts;
    facts.packageName = ownership->package->name;
    facts.productName = ownership->package->source;
    facts.productVersion = ownership->package->version;
    facts.signatureFlags |= signature_flags::PackageOwned;
    if (ownership->recordedMd5) {
        facts.signatureFlags |= signature_flags::ChecksumRecorded;
        // A match gives flags 0x1 | 0x2 | 0x4 = 7. A value of 3 means the sums differ or
        // checksumState was off, even if an MD5 was computed on request.
        if (checkSum && *ownership->recordedMd5 == hashes->md5)
            facts.signatureFlags |= signature_flags::ChecksumMatches;
    }
    return facts;
}

}  // namespace fc::host

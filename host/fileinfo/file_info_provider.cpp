#include "host/fileinfo/file_info_provider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "host/fileinfo/file_hashes.h"

namespace fc::host {
namespace {

class FileDescriptor {
public:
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

[[noreturn]] void ThrowFileError(const char* what, const std::filesystem::path& file, int error) {
    throw std::filesystem::filesystem_error(what, file,
                                            std::error_code(error, std::generic_category()));
}

}  // namespace

FileInfoProvider::FileInfoProvider(std::shared_ptr<const DpkgDatabase> packages)
    : m_packages(std::move(packages)) {}

FileInfoProvider::FileInfoProvider() : FileInfoProvider(DpkgDatabase::Load()) {}

FileFacts FileInfoProvider::Describe(const std::filesystem::path& file) const {
    const std::filesystem::path absolute = std::filesystem::absolute(file).lexically_normal();
    // O_NONBLOCK: a FIFO must not stall the scan; it is refused below as not regular.
    const FileDescriptor fd(::open(absolute.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0)
        ThrowFileError("cannot open", absolute, errno);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        ThrowFileError("cannot stat", absolute, errno);
    if (!S_ISREG(info.st_mode))
        ThrowFileError("not a regular file", absolute, EINVAL);

    FileFacts facts;
    facts.name = absolute.filename().string();
    facts.path = absolute.string();
    std::array<std::uint8_t, kFileFormatProbeSize> head{};
    std::size_t headSize = 0;
    const auto hashes = HashFile(fd.Get(), head, headSize);
    if (!hashes)
        ThrowFileError("cannot read", absolute, errno);
    facts.md5 = hashes->md5;
    facts.sha256 = hashes->sha256;
    facts.format = DetectFileFormat(std::span(head.data(), headSize));
    AddOwnership(absolute, facts);
    return facts;
}

// A link such as /usr/bin/cc (an alternative) is owned by no package itself, and a link
// that is owned has no checksum of its own: the file it leads to answers both.
void FileInfoProvider::AddOwnership(const std::filesystem::path& absolute, FileFacts& facts) const {
    if (!m_packages)
        return;
    auto ownership = m_packages->FindOwner(absolute.string());
    if (!ownership || !ownership->recordedMd5) {
        std::error_code error;
        const std::filesystem::path resolved = std::filesystem::canonical(absolute, error);
        if (!error && resolved != absolute) {
            auto target = m_packages->FindOwner(resolved.string());
            if (!ownership) {
                ownership = std::move(target);
            } else if (target) {
                ownership->recordedMd5 = target->recordedMd5;
            }
        }
    }
    if (!ownership)
        return;
    facts.packageName = ownership->package->name;
    facts.productName = ownership->package->source;
    facts.productVersion = ownership->package->version;
    facts.signatureFlags |= signature_flags::PackageOwned;
    if (ownership->recordedMd5) {
        facts.signatureFlags |= signature_flags::ChecksumRecorded;
        if (*ownership->recordedMd5 == facts.md5)
            facts.signatureFlags |= signature_flags::ChecksumMatches;
    }
}

}  // namespace fc::host

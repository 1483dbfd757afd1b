/*
 * Wraps a file descriptor whose opening is a fixed sequence: open, check the type, restore
 * blocking mode, lock, truncate, give the access hint. The sequence runs inside a File object, so
 * a throw at any step closes the descriptor and drops the lock. The other methods work on that
 * descriptor and turn failed system calls into exceptions, except the write-back hints and Close,
 * which ignore errors.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "framework/check.h"
#include "framework/text.h"
#include "platform/platform_error.h"

namespace fc::storage {

namespace {

// Execute counts as reading, and a request with no access bits opens read-only. For example, Read
// with Write and OpenAlways gives O_RDWR | O_CREAT plus the three common flags.
int OpenFlags(std::uint32_t accessAndSharing, std::uint32_t disposition) {
    const bool read = (accessAndSharing & (file_access::Read | file_access::Execute)) != 0;
    const bool write = (accessAndSharing & file_access::Write) != 0;
    int flags = write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (disposition) {
        case file_disposition::CreateAlways:
            flags |= O_CREAT | O_TRUNC;
            break;
        case file_disposition::CreateNew:
            flags |= O_CREAT | O_EXCL;
            break;
        case file_disposition::OpenAlways:
            flags |= O_CREAT;
            break;
        case file_disposition::OpenExisting:
            break;
        case file_disposition::TruncateExisting:
            flags |= O_TRUNC;
            break;
        default:
            OQA_THROW_CODE(oqa::eInvalidArgument);
    }
    // Non-blocking so that a FIFO or a device cannot stall the open; the type is checked
    // right after. O_TRUNC is applied only once the file is known to be regular.
    return flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
}

// -1 for no lock.
int LockOperation(std::uint32_t accessAndSharing) {
    const bool write = (accessAndSharing & file_access::Write) != 0;
    const bool othersRead = (accessAndSharing & file_access::OthersMayRead) != 0;
    const bool othersWrite = (accessAndSharing & file_access::OthersMayWrite) != 0;
    if (othersRead && othersWrite)
        return -1;
    // OpenForReading gets LOCK_SH, so several readers can coexist; OpenForWriting gets LOCK_EX,
    // which conflicts with them and with other writers. A flock is advisory: it binds only those
    // who also take one.
    return (write || !othersRead) ? LOCK_EX : LOCK_SH;
}

// An embedded null would cut the path short at c_str() and open a different file, so it is refused
// before conversion.
std::string NativePath(std::u16string_view path) {
    if (path.find(u'\0') != std::u16string_view::npos)
        OQA_THROW_CODE(oqa::eInvalidPathName);
    return oqa::Utf16ToUtf8OrThrow(path);
}

}  // namespace

File::File(std::u16string_view path, std::uint32_t accessAndSharing, std::uint32_t disposition,
           std::uint32_t attributes)
    : File(Open(path, accessAndSharing, disposition, attributes)) {}

// Builds the file step by step inside a File so that a failure at any step closes it.
File File::Open(std::u16string_view path, std::uint32_t accessAndSharing, std::uint32_t disposition,
                std::uint32_t attributes) {
    const std::string nativePath = NativePath(path);
    int flags = OpenFlags(accessAndSharing, disposition);
    const bool truncate = (flags & O_TRUNC) != 0;
    // Truncation is held back until the type check and the lock have passed; otherwise a refused
    // open would already have emptied a file that another handle is using.
    flags &= ~O_TRUNC;
    // The mode matters only when the open creates the file, and the process umask still narrows
    // it.
    const mode_t mode = (attributes & file_attributes::ReadOnly) ? 0444 : 0666;

    File file;
    file.m_descriptor = ::open(nativePath.c_str(), flags, mode);
    if (file.m_descriptor < 0)
        OQA_CHECK(LastPlatformError());
    file.m_writable = (accessAndSharing & file_access::Write) != 0;
    const int descriptor = file.m_descriptor;

    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        OQA_CHECK(LastPlatformError());
    if (!S_ISREG(status.st_mode))
        OQA_THROW_CODE(oqa::eAccessDenied);

    // Non-blocking mode was needed only for the open. Reading the flags first keeps the other
    // status flags when this one is cleared.
    const int statusFlags = ::fcntl(descriptor, F_GETFL);
    if (statusFlags < 0 || ::fcntl(descriptor, F_SETFL, statusFlags & ~O_NONBLOCK) != 0)
        OQA_CHECK(LastPlatformError());

    const int lock = LockOperation(accessAndSharing);
    // LOCK_NB makes a conflict fail at once instead of waiting; only EWOULDBLOCK is reported as a
    // sharing violation.
    if (lock >= 0 && ::flock(descriptor, lock | LOCK_NB) != 0) {
        OQA_CHECK(errno == EWOULDBLOCK ? oqa::eSharingViolation : LastPlatformError());
    }

    if (truncate && ::ftruncate(descriptor, 0) != 0)
        OQA_CHECK(LastPlatformError());

    // SequentialScan wins when both hints are set. The results are ignored, since the advice
    // affects only speed.
    if (attributes & file_attributes::SequentialScan) {
        ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    } else if (attributes & file_attributes::RandomAccess) {
        ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_RANDOM);
    }
    return file;
}

File::~File() {
    Close();
}

// The source is left with -1, so its destructor closes nothing and the descriptor keeps one owner.
File::File(File&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_writable(std::exchange(other.m_writable, false)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_writable = std::exchange(other.m_writable, false);
    }
    return *this;
}

File File::OpenForReading(std::u16string_view path) {
    return File(path, file_access::Read | file_access::OthersMayRead,
                file_disposition::OpenExisting, file_attributes::SequentialScan);
}

File File::OpenForWriting(std::u16string_view path) {
    return File(path, file_access::Read | file_access::Write | file_access::OthersMayRead,
                file_disposition::OpenAlways, 0);
}

std::uint64_t File::Size() const {
    struct stat status {};
    if (::fstat(m_descriptor, &status) != 0)
        OQA_CHECK(LastPlatformError());
    return static_cast<std::uint64_t>(status.st_size);
}

// Works in both directions: shrinking discards the tail, growing adds a range that reads as zeros
// without reserving blocks for it.
void File::SetEndOfFile(std::uint64_t size) {
    if (::ftruncate(m_descriptor, static_cast<off_t>(size)) != 0)
        OQA_CHECK(LastPlatformError());
}

void File::Reserve(std::uint64_t offset, std::uint64_t length) {
    // posix_fallocate rejects a zero length with EINVAL, so an empty range is answered here.
    if (length == 0)
        return;
    int error = 0;
    do {
        error =
            ::posix_fallocate(m_descriptor, static_cast<off_t>(offset), static_cast<off_t>(length));
    } while (error == EINTR);
    // A file system that cannot reserve blocks still grows by ftruncate; stores then find
    // out about a full disk only when the pages are written back.
    if (error == EOPNOTSUPP) {
        // Grows only. With a size of 8192, reserving 4096 bytes at offset 0 leaves the file alone,
        // where an unconditional SetEndOfFile would cut it to 4096.
        if (Size() < offset + length)
            SetEndOfFile(offset + length);
        return;
    }
    // posix_fallocate returns its error and does not set errno, hence the conversion from the
    // value.
    if (error != 0)
        OQA_CHECK(ResultFromErrnoValue(error));
}

void File::FlushBuffers() {
    if (::fsync(m_descriptor) != 0)
        OQA_CHECK(LastPlatformError());
}

// A length of 0 means up to the end of the file. This gives no durability: data is on disk for
// certain only after FlushBuffers succeeds.
void File::StartWriteBack() noexcept {
    if (m_descriptor >= 0)
        ::sync_file_range(m_descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void File::StartWriteBack(std::uint64_t offset, std::uint64_t length) noexcept {
    if (m_descriptor >= 0) {
        ::sync_file_range(m_descriptor, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                          SYNC_FILE_RANGE_WRITE);
    }
}

// Resetting to -1 makes a second call harmless, so the destructor may follow an explicit Close.
void File::Close() noexcept {
    if (m_descriptor >= 0) {
        ::close(m_descriptor);  // also drops the flock
        m_descriptor = -1;
        m_writable = false;
    }
}

}  // namespace fc::storage

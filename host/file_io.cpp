/*
 * Reads a regular file through an owned descriptor, keeping the position in m_position rather than
 * in the kernel. Open and Wrap are the checked ways in, with Wrap testing the file type before it
 * creates the object. Read advances the position, Seek moves it through SeekWithin, and the size
 * is asked of the system each time.
 */
#include "host/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "framework/errors.h"
#include "host/stream_seek.h"

namespace fc::host {

FileIO::FileIO(UniqueFd fd) noexcept : m_fd(std::move(fd)) {}

oqa::result_t FileIO::Open(const std::filesystem::path& path, oqa::Ptr<oqa::IIO>& io) noexcept {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang before Wrap could refuse
    // it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return oqa::ResultFromErrno(errno);
    return Wrap(std::move(fd), io);
}

oqa::result_t FileIO::Wrap(UniqueFd fd, oqa::Ptr<oqa::IIO>& io) noexcept try {
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0)
        return oqa::ResultFromErrno(errno);
    // What opening a directory as a file gives on the platform the module was made for.
    if (!S_ISREG(status.st_mode))
        return oqa::eAccessDenied;
    io = oqa::MakeObject<FileIO>(std::move(fd));
    return oqa::sOk;
}
OQA_CATCH_RETURN(nullptr)

oqa::result_t FileIO::Read(void* buffer, std::uint32_t bytesToRead,
                           std::uint32_t* bytesRead) noexcept try {
    if (!bytesRead || (!buffer && bytesToRead > 0))
        return oqa::eInvalidArgument;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t total = 0;
    while (total < bytesToRead) {
        // A position beyond off_t would turn negative in the cast below; it is treated as the end
        // of the file.
        if (m_position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            break;
        // pread leaves the descriptor's own offset alone, so m_position is the only position that
        // counts.
        const ssize_t got =
            ::pread(m_fd.Get(), out + total, bytesToRead - total, static_cast<off_t>(m_position));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return oqa::ResultFromErrno(errno);
        }
        // Zero means end of file. Asking for 100 bytes with 30 left reads 30, then gets 0 here and
        // returns success with a count of 30.
        if (got == 0)
            break;
        total += static_cast<std::uint32_t>(got);
        m_position += static_cast<std::uint64_t>(got);
    }
    *bytesRead = total;
    return oqa::sOk;
}
OQA_CATCH_RETURN(nullptr)

oqa::result_t FileIO::Write(const void*, std::uint32_t, std::uint32_t*) noexcept try {
    return oqa::eAccessDenied;
}
OQA_CATCH_RETURN(nullptr)

oqa::result_t FileIO::Seek(oqa::storage::SeekOrigin origin, std::int64_t offset,
                           std::uint64_t* newPosition) noexcept try {
    std::uint64_t size = 0;
    // Taken afresh for each seek, so the bounds follow a file that has grown or shrunk since it
    // was opened.
    const oqa::result_t code = GetSize(&size);
    if (OQA_FAILED(code))
        return code;
    return SeekWithin(origin, offset, size, m_position, newPosition);
}
OQA_CATCH_RETURN(nullptr)

oqa::result_t FileIO::GetPos(std::uint64_t* position) noexcept try {
    if (!position)
        return oqa::eInvalidArgument;
    *position = m_position;
    return oqa::sOk;
}
OQA_CATCH_RETURN(nullptr)

oqa::result_t FileIO::GetSize(std::uint64_t* size) noexcept try {
    if (!size)
        return oqa::eInvalidArgument;
    struct stat status {};
    if (::fstat(m_fd.Get(), &status) != 0)
        return oqa::ResultFromErrno(errno);
    *size = static_cast<std::uint64_t>(status.st_size);
    return oqa::sOk;
}
OQA_CATCH_RETURN(nullptr)

}  // namespace fc::host

/*
 * Opens files by name relative to a directory descriptor held for the object's lifetime. Open
 * validates the mode and the name, converts the name to UTF-8, resolves it through OpenBeneath and
 * lets FileIO::Wrap decide whether the result is acceptable. The output pointer is written only on
 * success.
 */
#include "host/directory_data_storage.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "framework/errors.h"
#include "framework/text.h"
#include "host/file_io.h"
#include "host/storage_name.h"

namespace fc::host {
namespace {

// O_NONBLOCK keeps the open of a FIFO without a writer from hanging before Wrap can refuse it;
// O_NOCTTY keeps a terminal from becoming the controlling one.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Opens `name` beneath the directory. RESOLVE_BENEATH refuses (EXDEV) every resolution
// that would leave it, by ".." or by a symbolic link; kernels without openat2 fall back
// to a plain openat of the already checked name.
int OpenBeneath(int directory, const char* name) noexcept {
    // The fields left alone must be zero: openat2 rejects a nonzero mode when no file is being
    // created.
    open_how how{};
    how.flags = kOpenFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, directory, name, &how, sizeof how);
        // An interrupted call is repeated and ENOSYS leaves the loop for the fallback; any other
        // failure returns -1 with errno intact for the caller.
        if (fd >= 0 || errno != EINTR) {
            if (fd < 0 && errno == ENOSYS)
                break;
            return static_cast<int>(fd);
        }
    }
    return ::openat(directory, name, kOpenFlags);
}

}  // namespace

DirectoryDataStorage::DirectoryDataStorage(UniqueFd directory) noexcept
    : m_directory(std::move(directory)) {}

oqa::result_t DirectoryDataStorage::Open(const char16_t* name, oqa::storage::AccessMode mode,
                                         oqa::IIO** io) noexcept try {
    if (!name || !io)
        return oqa::eInvalidArgument;
    // ReadWrite is a known mode that is not offered, so it gets its own code; values outside the
    // enumeration are invalid arguments.
    if (mode == oqa::storage::AccessMode::ReadWrite)
        return oqa::eNotSupported;
    if (mode != oqa::storage::AccessMode::ReadOnly)
        return oqa::eInvalidArgument;
    const std::u16string_view wide(name);
    const oqa::result_t check = CheckStorageName(wide);
    if (OQA_FAILED(check))
        return check;
    const std::optional<std::string> narrow = oqa::Utf16ToUtf8(wide);
    if (!narrow)
        return oqa::eInvalidPathName;

    UniqueFd fd(OpenBeneath(m_directory.Get(), narrow->c_str()));
    if (!fd)
        return errno == EXDEV ? oqa::eAccessDenied : oqa::ResultFromErrno(errno);
    oqa::Ptr<oqa::IIO> file;
    const oqa::result_t code = FileIO::Wrap(std::move(fd), file);
    if (OQA_FAILED(code))
        return code;
    *io = file.Detach();
    return oqa::sOk;
}
OQA_CATCH_RETURN(nullptr)

}  // namespace fc::host

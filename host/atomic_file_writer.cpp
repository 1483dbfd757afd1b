/*
 * Collects output in a temporary file held open by m_fd, then flushes, closes and renames it, in
 * that order. The destructor unlinks the temporary name unless m_committed was set, which happens
 * only after the rename succeeds. Errors name the target, as the temporary name means nothing to a
 * caller.
 */
#include "host/atomic_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/check.h"
#include "framework/errors.h"
#include "framework/exception.h"
#include "host/failure_text.h"

namespace fc::host {
namespace {

[[noreturn]] void ThrowErrno(const char* what, const std::filesystem::path& target, int error) {
    const oqa::result_t code = oqa::ResultFromErrno(error);
    OQA_THROW_CODE_MSG(code, WithResult(std::string(what) + " '" + target.string() + "'", code));
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target) : m_target(std::move(target)) {
    std::string pattern = m_target.string() + ".XXXXXX";
    // mkostemp overwrites the X's in place, so the pattern must be a writable string; it then
    // holds the real name.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        ThrowErrno("Cannot create a file beside", m_target, errno);
    m_fd = UniqueFd(fd);
    m_temporary = pattern;
    // mkostemp creates the file private to its owner; the result is an ordinary file.
    ::fchmod(fd, 0644);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (!m_committed)
        ::unlink(m_temporary.c_str());
}

void AtomicFileWriter::Write(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const ssize_t written = ::write(m_fd.Get(), data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno("Cannot write", m_target, errno);
        }
        // A short write is continued from where it stopped: if 60 of 100 bytes went out, the next
        // turn writes 40.
        data = data.subspan(static_cast<std::size_t>(written));
    }
}

void AtomicFileWriter::Commit() {
    // Flushing before the rename keeps a crash from leaving the target name on data that never
    // reached the disk.
    if (::fsync(m_fd.Get()) != 0)
        ThrowErrno("Cannot write", m_target, errno);
    m_fd = UniqueFd();
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        ThrowErrno("Cannot replace", m_target, errno);
    m_committed = true;
}

}  // namespace fc::host

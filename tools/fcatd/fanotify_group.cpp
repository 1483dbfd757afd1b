/*
 * Wraps the fanotify system calls: a group is opened once, mounts are marked with an event mask,
 * and an event's descriptor is answered with allow or deny. Mount paths are meant to pass the
 * mount-point check first, since marking itself does not test for it. Setup errors throw, while
 * removing marks and answering are noexcept and report nothing.
 */
#include "fcatd/fanotify_group.h"

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace fcatd {

std::uint64_t EventMask(const Policy& policy) noexcept {
    return FAN_OPEN_EXEC_PERM | (policy.libraries ? FAN_OPEN_PERM : 0);
}

void CheckMountPoints(const std::vector<std::filesystem::path>& mounts) {
    for (const auto& mount : mounts) {
        struct statx info {};
        if (::statx(AT_FDCWD, mount.c_str(), 0, STATX_BASIC_STATS, &info) != 0)
            throw PolicyError("key 'watch': " + mount.string() + ": " +
                              std::generic_category().message(errno));
        // Tested before the attribute itself: without this bit a cleared attribute would mean
        // unknown, not that the path is no mount point.
        if (!(info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
            throw PolicyError("key 'watch': the kernel cannot tell whether " + mount.string() +
                              " is a mount point");
        if (!(info.stx_attributes & STATX_ATTR_MOUNT_ROOT))
            throw PolicyError("key 'watch': " + mount.string() + " is not a mount point");
    }
}

// The second group of flags applies to the descriptors that arrive with events; FAN_NONBLOCK makes
// a read return at once when no event is waiting.
FanotifyGroup::FanotifyGroup()
    : m_fd(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK,
                           O_RDONLY | O_LARGEFILE | O_CLOEXEC)) {
    if (!m_fd)
        throw std::system_error(errno, std::generic_category(), "fanotify_init");
}

void FanotifyGroup::Mark(const std::vector<std::filesystem::path>& mounts, std::uint64_t mask) {
    // A failure stops at that mount and leaves the marks already added in place.
    for (const auto& mount : mounts)
        if (::fanotify_mark(m_fd.Get(), FAN_MARK_ADD | FAN_MARK_MOUNT, mask, AT_FDCWD,
                            mount.c_str()) != 0)
            throw std::system_error(errno, std::generic_category(),
                                    "cannot watch " + mount.string());
}

void FanotifyGroup::Unmark(const std::filesystem::path& mount, std::uint64_t mask) noexcept {
    ::fanotify_mark(m_fd.Get(), FAN_MARK_REMOVE | FAN_MARK_MOUNT, mask, AT_FDCWD, mount.c_str());
}

void FanotifyGroup::Flush() noexcept {
    ::fanotify_mark(m_fd.Get(), FAN_MARK_FLUSH | FAN_MARK_MOUNT, 0, AT_FDCWD, nullptr);
}

void FanotifyGroup::Respond(int eventFd, Response response) noexcept {
    const struct fanotify_response answer {
        eventFd, static_cast<std::uint32_t>(response == Response::Allow ? FAN_ALLOW : FAN_DENY)
    };
    while (::write(m_fd.Get(), &answer, sizeof answer) < 0 && errno == EINTR) {
    }
}

}  // namespace fcatd

#pragma once
// The agent's fanotify group: permission events (FAN_CLASS_CONTENT) on whole mounts,
// marked with FAN_MARK_MOUNT only. Closing the group makes the kernel allow every event
// still waiting for an answer, so a crashed agent never leaves the system blocked.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "fcatd/policy.h"
#include "host/unique_fd.h"

namespace fcatd {

// FAN_OPEN_EXEC_PERM, and FAN_OPEN_PERM when the policy judges shared objects too.
std::uint64_t EventMask(const Policy& policy) noexcept;

// Throws PolicyError naming the key "watch" for a path that is no mount point: marking
// the mount that merely contains a directory would watch far more than was asked.
void CheckMountPoints(const std::vector<std::filesystem::path>& mounts);

class FanotifyGroup {
public:
    // Throws std::system_error (EPERM without CAP_SYS_ADMIN, EINVAL or ENOSYS without
    // permission events in the kernel).
    FanotifyGroup();

    int Fd() const noexcept { return m_fd.Get(); }
    // Throws std::system_error naming the mount.
    void Mark(const std::vector<std::filesystem::path>& mounts, std::uint64_t mask);
    void Unmark(const std::filesystem::path& mount, std::uint64_t mask) noexcept;
    // Removes every mount mark of the group.
    void Flush() noexcept;
    // One answer per event; the descriptor stays open (its number names the event).
    enum class Response { Allow, Deny };
    void Respond(int eventFd, Response response) noexcept;

private:
    fc::host::UniqueFd m_fd;
};

}  // namespace fcatd

/*
 * Closes the descriptor it holds on destruction and passes ownership by move only; a negative
 * value means empty.
 */
#pragma once
// Owner of one file descriptor.

#include <unistd.h>

#include <utility>

namespace fc::host {

class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        // The old descriptor is closed when `moved` goes away; on self-move the swap brings the
        // same one back.
        UniqueFd moved(std::move(other));
        std::swap(m_fd, moved.m_fd);
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    int Get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace fc::host

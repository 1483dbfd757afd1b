/*
 * Holds both ends of the control socket: ControlServer binds and serves it, and ControlRequest is
 * the client, built on the same connect, timeout, read and write helpers. Serve waits on the
 * listener and on the stop eventfd together, and hands each accepted connection to Answer, which
 * checks the peer, reads a line, runs the handler and writes the result. Connections are taken one
 * after another on a single thread, so this server never runs its handler twice at once, and a
 * slow request delays the next.
 */
#include "fcatd/control_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "fcatd/limits.h"

namespace fcatd {
namespace {

// Takes errno as it stands on entry, so nothing that may change it can come between the failed
// call and this one.
[[noreturn]] void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_un AddressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The terminating NUL has to fit too: with the 108 bytes Linux gives sun_path, the longest
    // accepted path has 107.
    if (text.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

fc::host::UniqueFd Connect(const std::filesystem::path& path) {
    const sockaddr_un address = AddressOf(path);
    fc::host::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        ThrowErrno("socket");
    // A failed connect gives an empty descriptor, not an exception: the constructor takes it as a
    // stale socket, ControlRequest reports it from errno.
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    return fd;
}

void SetTimeout(int fd, std::chrono::milliseconds timeout) {
    // Bounds each single read or send, not the whole exchange: 1500 ms becomes 1 s and 500000 µs.
    // A zero value would mean no limit.
    const timeval value{static_cast<time_t>(timeout.count() / 1000),
                        static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

// Up to the first newline; false on a timeout, an error or an overlong line.
bool ReadLine(int fd, std::string& line) {
    char buffer[4096];
    while (line.find('\n') == std::string::npos) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return !line.empty();
        line.append(buffer, static_cast<std::size_t>(got));
        // Counts all bytes received, the newline and what follows it included, so a peer that
        // sends no newline cannot grow the string without end.
        if (line.size() > limits::kControlRequestBytes)
            return false;
    }
    line.resize(line.find('\n'));
    return true;
}

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // With MSG_NOSIGNAL a peer that has hung up gives an error here; otherwise SIGPIPE would
        // by default end the process.
        const ssize_t wrote = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        done += static_cast<std::size_t>(wrote);
    }
}

bool PeerMayControl(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel recorded these credentials when the connection was made, not the client's
    // message; if they cannot be read, the peer is refused.
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == 0 || peer.uid == ::geteuid();
}

}  // namespace

ControlServer::ControlServer(std::filesystem::path path, Handler handler)
    : m_path(std::move(path)), m_handler(std::move(handler)) {
    const sockaddr_un address = AddressOf(m_path);
    struct stat existing {};
    // lstat examines the path itself, so a symbolic link is refused as no socket instead of being
    // followed.
    if (::lstat(m_path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode))
            throw std::runtime_error(m_path.string() + " exists and is not a socket");
        if (Connect(m_path))
            throw std::runtime_error("another fcatd answers at " + m_path.string());
        ::unlink(m_path.c_str());
    }
    m_listener = fc::host::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!m_listener)
        ThrowErrno("socket");
    // The socket file is made with no access for others from the start, not chmod'ed after.
    const mode_t previous = ::umask(0177);
    // The umask belongs to the whole process, so it is narrowed for this call alone and restored
    // before anything can throw.
    const int bound =
        ::bind(m_listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    ::umask(previous);
    if (bound != 0) {
        errno = bindError;
        ThrowErrno("cannot bind " + m_path.string());
    }
    ::chmod(m_path.c_str(), 0600);
    if (::listen(m_listener.Get(), 16) != 0)
        ThrowErrno("listen");
    m_stop = fc::host::UniqueFd(::eventfd(0, EFD_CLOEXEC));
    if (!m_stop)
        ThrowErrno("eventfd");
    // Started last: Serve needs the listener and the eventfd at once, and a throw before this
    // point leaves no thread to join.
    m_thread = std::thread([this] { Serve(); });
}

ControlServer::~ControlServer() {
    const std::uint64_t one = 1;
    // Nothing reads the eventfd, so it stays readable and Serve finds it at its next poll, even
    // when a request is being answered now; join waits for that request.
    [[maybe_unused]] const ssize_t wrote = ::write(m_stop.Get(), &one, sizeof one);
    m_thread.join();
    ::unlink(m_path.c_str());
}

void ControlServer::Serve() {
    for (;;) {
        pollfd fds[2] = {{m_listener.Get(), POLLIN, 0}, {m_stop.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Tested before the listener, so a stop wins over connections still waiting.
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            const fc::host::UniqueFd connection(
                ::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection)
                Answer(connection.Get());
        }
    }
}

void ControlServer::Answer(int connection) {
    SetTimeout(connection, limits::kControlClientIdle);
    nlohmann::json answer;
    std::string line;
    if (!PeerMayControl(connection)) {
        answer = {{"error", "permission denied: only root controls fcatd"}};
    } else if (!ReadLine(connection, line)) {
        answer = {{"error", "no request line"}};
    } else {
        try {
            answer = m_handler(nlohmann::json::parse(line));
        } catch (const std::exception& e) {
            answer = {{"error", e.what()}};
        }
    }
    // By default dump throws on invalid UTF-8, and here, outside the try block, that would end the
    // process; bad bytes are replaced instead.
    WriteAll(connection,
             answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

nlohmann::json ControlRequest(const std::filesystem::path& socket, const nlohmann::json& request,
                              std::chrono::milliseconds timeout) {
    const fc::host::UniqueFd fd = Connect(socket);
    if (!fd)
        throw std::runtime_error("cannot reach fcatd at " + socket.string() + ": " +
                                 std::strerror(errno));
    SetTimeout(fd.Get(), timeout);
    WriteAll(fd.Get(), request.dump() + "\n");
    std::string line;
    if (!ReadLine(fd.Get(), line))
        throw std::runtime_error("no answer from fcatd at " + socket.string());
    try {
        return nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error("unreadable answer from fcatd at " + socket.string());
    }
}

}  // namespace fcatd

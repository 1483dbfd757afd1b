#pragma once
// The agent's control socket: a Unix stream socket, mode 0600, answering only peers of
// root or of the agent's own user. One request per connection: the client writes one JSON
// object and a newline ({"command": "status"}, {"command": "decide", "path": P},
// {"command": "reload"}), the agent answers with one JSON object and a newline (with an
// "error" member when the request failed).

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/unique_fd.h"

namespace fcatd {

class ControlServer {
public:
    using Handler = std::function<nlohmann::json(const nlohmann::json& request)>;

    // Binds the socket (a stale socket file of an agent that is gone is replaced) and
    // serves requests on a thread of its own. Throws std::system_error, or
    // std::runtime_error when another agent answers at `path`.
    ControlServer(std::filesystem::path path, Handler handler);
    ~ControlServer();  // stops serving and removes the socket file

    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

private:
    void Serve();
    void Answer(int connection);

    std::filesystem::path m_path;
    Handler m_handler;
    fc::host::UniqueFd m_listener;
    fc::host::UniqueFd m_stop;  // eventfd
    std::thread m_thread;
};

// Sends one request and waits up to `timeout` for the answer. Throws std::runtime_error
// naming the socket when the agent cannot be reached or answers nothing readable.
nlohmann::json ControlRequest(const std::filesystem::path& socket, const nlohmann::json& request,
                              std::chrono::milliseconds timeout);

}  // namespace fcatd

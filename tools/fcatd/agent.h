#pragma once
// fcatd: an application-control agent over fanotify.
//
// Data flow. The main thread runs the event loop: it reads permission events, answers the
// agent's own accesses at once (the agent must never wait for itself), puts every other
// event with its deadline into a bounded queue, and answers with the fail decision an
// event that finds the queue full or is still unanswered at its deadline. Workers take
// events from the queue, judge the file through the engine current when the event was
// read, and answer unless the deadline answered first; denies (and would-be denies in
// audit mode) go to the decision log. A reload (SIGHUP, the control socket, or a change
// of the package database) loads a new engine on another thread, beside the running one,
// and swaps it in; a policy or package that fails to load leaves the running engine as
// it is. SIGTERM removes the marks, answers what is pending and returns 0.
//
// Never: block the event loop on anything but the kernel; answer an event twice or not
// at all; mark anything but the configured mounts (FAN_MARK_MOUNT, never a filesystem).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fcatd/counters.h"
#include "fcatd/decision_log.h"
#include "fcatd/engine.h"
#include "fcatd/event_queue.h"
#include "fcatd/fanotify_group.h"

namespace fcatd {

class ControlServer;

struct AgentOptions {
    std::filesystem::path policyFile;
    std::optional<std::filesystem::path> socket;  // else the policy's
    std::filesystem::path dpkgRoot = "/var/lib/dpkg";
    // Each judgement first waits this long: only for tests of the fail decisions.
    std::chrono::milliseconds evaluationDelay{0};
};

class Agent {
public:
    // Reads the policy and loads its engine. Throws PolicyError or std::exception.
    explicit Agent(AgentOptions options);
    ~Agent();

    // Until SIGTERM or SIGINT, which the caller has blocked in every thread together with
    // SIGHUP. Throws std::exception when the events cannot be set up.
    int Run();

    nlohmann::json Status() const;
    nlohmann::json Decide(const std::string& path) const;
    nlohmann::json Reload();

private:
    struct PendingEvent;
    using EventPtr = std::shared_ptr<PendingEvent>;
    // The loop's list of events in reading order, for their deadlines. It does not keep an
    // event (and its descriptor) alive once the workers are done with it.
    using PendingList = std::deque<std::weak_ptr<PendingEvent>>;

    std::shared_ptr<Engine> CurrentEngine() const;
    nlohmann::json SwapIn(Policy policy, const char* why);
    nlohmann::json HandleRequest(const nlohmann::json& request);

    void Loop(int signals);
    void ReadEvents(PendingList& pending);
    void Dispatch(int fd, std::int32_t pid, std::uint64_t mask, PendingList& pending);
    int ExpireDeadlines(PendingList& pending);
    bool Answer(PendingEvent& event, FanotifyGroup::Response response,
                std::atomic<std::uint64_t>& counter);
    void Work();
    void Handle(PendingEvent& event);
    bool FailDecision(PendingEvent& event, const char* reason, std::atomic<std::uint64_t>& counter);
    nlohmann::json DenyLine(const PendingEvent& event, const Judgement* judgement,
                            const char* reason) const;
    void WatchReloads();

    AgentOptions m_options;
    const std::int32_t m_pid;
    const std::chrono::steady_clock::time_point m_started;
    std::filesystem::path m_socket;
    mutable std::mutex m_engineMutex;
    std::shared_ptr<Engine> m_engine;
    std::mutex m_reloadMutex;  // one reload at a time
    Counters m_counters;
    DecisionLog m_log;
    std::optional<FanotifyGroup> m_group;
    EventQueue<EventPtr> m_queue;
    std::vector<std::thread> m_workers;
    std::atomic<unsigned> m_workerCount{0};
    std::atomic<bool> m_shuttingDown{false};

    std::mutex m_watchMutex;
    std::condition_variable m_watchWake;
    bool m_reloadRequested = false;
    bool m_stopping = false;
    std::thread m_watcher;
    std::unique_ptr<ControlServer> m_control;
};

}  // namespace fcatd

/*
 * Turns each decision into a line of text on the caller's thread and leaves the stream to a writer
 * thread. Write and Drain share the queue under one mutex.
 */
#include "fcatd/decision_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace fcatd {

std::string UtcTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t size = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // Appends at the 19 characters strftime wrote, so 7 ms gives ".007Z".
    std::snprintf(text + size, sizeof text - size, ".%03dZ", static_cast<int>(millis));
    return text;
}

DecisionLog::DecisionLog(std::ostream& out) : m_out(out), m_writer([this] { Drain(); }) {}

DecisionLog::~DecisionLog() {
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex, so the writer cannot miss it between testing its condition and
        // going to sleep.
        m_stopping = true;
    }
    m_ready.notify_all();
    m_writer.join();
}

void DecisionLog::Write(nlohmann::json line) {
    line["time"] = UtcTimestamp();
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    {
        const std::lock_guard lock(m_mutex);
        if (m_lines.size() >= limits::kWaitingLogLines) {
            ++m_dropped;
            return;
        }
        m_lines.push_back(std::move(text));
    }
    m_ready.notify_one();
}

std::uint64_t DecisionLog::Dropped() const {
    const std::lock_guard lock(m_mutex);
    return m_dropped;
}

void DecisionLog::Drain() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_ready.wait(lock, [this] { return m_stopping || !m_lines.empty(); });
        // Empty after the wait means stopping; lines still queued at a stop are written first.
        if (m_lines.empty())
            return;
        // Takes the whole batch, so the slow stream is written without the lock and Write is not
        // held up.
        std::deque<std::string> lines = std::exchange(m_lines, {});
        lock.unlock();
        for (const std::string& line : lines)
            m_out << line << '\n';
        m_out << std::flush;
        lock.lock();
    }
}

}  // namespace fcatd

#pragma once
// The decision log: one JSON object per line on stdout, so that journald keeps it.
// Writing never blocks the caller: lines wait in a bounded buffer for a thread of the
// log's own, and when the reader of stdout falls that far behind, lines are dropped and
// counted instead of stalling the answers to the kernel.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "fcatd/limits.h"

namespace fcatd {

class DecisionLog {
public:
    explicit DecisionLog(std::ostream& out);
    ~DecisionLog();  // writes what waits, then stops
    DecisionLog(const DecisionLog&) = delete;
    DecisionLog& operator=(const DecisionLog&) = delete;

    // Adds "time" (UTC, ISO 8601 with milliseconds) to the given members. Thread-safe.
    void Write(nlohmann::json line);
    std::uint64_t Dropped() const;

private:
    void Drain();

    std::ostream& m_out;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::string> m_lines;
    std::uint64_t m_dropped = 0;
    bool m_stopping = false;
    std::thread m_writer;
};

std::string UtcTimestamp();

}  // namespace fcatd

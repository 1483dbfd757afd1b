#pragma once
// The decision log: one JSON object per line on stdout, so that journald keeps it. Lines
// are written whole, one at a time, from any thread.

#include <mutex>
#include <ostream>

#include <nlohmann/json.hpp>

namespace fcatd {

class DecisionLog {
public:
    explicit DecisionLog(std::ostream& out) : m_out(out) {}
    // Adds "time" (UTC, ISO 8601 with milliseconds) before the given members.
    void Write(const nlohmann::json& line);

private:
    std::mutex m_mutex;
    std::ostream& m_out;
};

std::string UtcTimestamp();

}  // namespace fcatd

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
    std::snprintf(text + size, sizeof text - size, ".%03dZ", static_cast<int>(millis));
    return text;
}

void DecisionLog::Write(const nlohmann::json& line) {
    nlohmann::json ordered = {{"time", UtcTimestamp()}};
    ordered.update(line);
    const std::string text = ordered.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::lock_guard lock(m_mutex);
    m_out << text << '\n' << std::flush;
}

}  // namespace fcatd

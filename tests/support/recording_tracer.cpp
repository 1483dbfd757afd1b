/*
 * Lends out trace buffers and keeps the text written into them for tests to query. GetBuffer
 * creates a buffer and files it under its address; an enlargement replaces it under a new address,
 * and Write turns it into a recorded line and frees it. One mutex guards the open buffers, the
 * lines, the requested capacities and the failure switch, so calls may come from several threads.
 */
#include "support/recording_tracer.h"

#include <algorithm>
#include <cstring>

namespace fc::testing {

oqa::Ptr<RecordingTracer> RecordingTracer::Create(std::int32_t maxLevel) {
    return MakeHostObject<RecordingTracer>(maxLevel);
}

oqa::result_t RecordingTracer::GetBuffer(std::int32_t level, char** buffer,
                                         std::uint32_t capacity) noexcept try {
    const std::lock_guard lock(m_mutex);
    // Recorded before any decision, so refused requests count as well.
    m_requested.push_back(capacity);
    // Here the level is a signal, not a line's level: *buffer names the buffer to grow, and the
    // level it was opened with is kept. On refusal the old buffer stays open and *buffer is
    // unchanged.
    if (level == oqa::trace_level::Enlarge) {
        const auto it = m_open.find(*buffer);
        if (m_failEnlargement || it == m_open.end())
            return oqa::eOutOfMemory;
        OpenBuffer& old = it->second;
        OpenBuffer grown{old.level, std::make_unique<char[]>(capacity), capacity};
        std::memcpy(grown.data.get(), old.data.get(), std::min(old.capacity, capacity));
        // Taken before the move below; moving the owner doesn't move the characters, so the
        // address stays valid as key. The erase frees the old block, so it must follow the copy.
        char* const key = grown.data.get();
        m_open.erase(it);
        m_open.emplace(key, std::move(grown));
        *buffer = key;
        return oqa::sOk;
    }
    if (level > m_maxLevel)
        return oqa::eTraceLevelProhibited;
    OpenBuffer fresh{level, std::make_unique<char[]>(capacity), capacity};
    char* const key = fresh.data.get();
    m_open.emplace(key, std::move(fresh));
    *buffer = key;
    return oqa::sOk;
} catch (...) {
    return oqa::eOutOfMemory;
}

oqa::result_t RecordingTracer::Write(char* buffer, std::uint32_t length) noexcept try {
    const std::lock_guard lock(m_mutex);
    const auto it = m_open.find(buffer);
    // A refused write leaves the buffer open. The length is explicit, so no terminating zero is
    // needed.
    if (it == m_open.end() || length > it->second.capacity)
        return oqa::eInvalidArgument;
    m_lines.push_back(TraceLine{it->second.level, std::string(buffer, length)});
    m_open.erase(it);
    return oqa::sOk;
} catch (...) {
    return oqa::eOutOfMemory;
}

std::vector<TraceLine> RecordingTracer::Lines() const {
    const std::lock_guard lock(m_mutex);
    return m_lines;
}

std::vector<std::string> RecordingTracer::LinesAt(std::int32_t level) const {
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> lines;
    for (const TraceLine& line : m_lines)
        if (line.level == level)
            lines.push_back(line.text);
    return lines;
}

bool RecordingTracer::Contains(std::int32_t level, std::string_view text) const {
    const std::lock_guard lock(m_mutex);
    return std::any_of(m_lines.begin(), m_lines.end(), [&](const TraceLine& line) {
        return line.level == level && line.text.find(text) != std::string::npos;
    });
}

bool RecordingTracer::Contains(std::string_view text) const {
    const std::lock_guard lock(m_mutex);
    return std::any_of(m_lines.begin(), m_lines.end(), [&](const TraceLine& line) {
        return line.text.find(text) != std::string::npos;
    });
}

// Buffers still open survive, as does the failure switch, so a line begun earlier can still be
// written afterwards.
void RecordingTracer::Clear() {
    const std::lock_guard lock(m_mutex);
    m_lines.clear();
    m_requested.clear();
}

void RecordingTracer::FailEnlargement(bool fail) {
    const std::lock_guard lock(m_mutex);
    m_failEnlargement = fail;
}

std::vector<std::uint32_t> RecordingTracer::RequestedCapacities() const {
    const std::lock_guard lock(m_mutex);
    return m_requested;
}

}  // namespace fc::testing

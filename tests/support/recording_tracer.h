#pragma once
// A tracer that records every committed line with its level. Thread-safe.
//
//   auto tracer = fc::testing::RecordingTracer::Create();
//   ... code under test traces through tracer.Get() ...
//   EXPECT_TRUE(tracer->Contains(300, "Expression failed"));

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "oqa/tracer.h"
#include "support/host_object.h"

namespace fc::testing {

struct TraceLine {
    std::int32_t level;
    std::string text;
};

class RecordingTracer final : public HostObject<RecordingTracer, oqa::ITracer> {
public:
    // Lines above `maxLevel` are not wanted: GetBuffer refuses them.
    static oqa::Ptr<RecordingTracer> Create(std::int32_t maxLevel = 1000);
    explicit RecordingTracer(std::int32_t maxLevel) : m_maxLevel(maxLevel) {}

    oqa::result_t GetBuffer(std::int32_t level, char** buffer,
                            std::uint32_t capacity) noexcept override;
    oqa::result_t Write(char* buffer, std::uint32_t length) noexcept override;

    std::vector<TraceLine> Lines() const;
    std::vector<std::string> LinesAt(std::int32_t level) const;
    // Any line at `level` containing `text`.
    bool Contains(std::int32_t level, std::string_view text) const;
    // Any line at any level containing `text`.
    bool Contains(std::string_view text) const;
    void Clear();

    // Makes every enlargement request (level 1000) fail.
    void FailEnlargement(bool fail);
    // The capacities asked for, in order: initial requests and enlargements.
    std::vector<std::uint32_t> RequestedCapacities() const;

private:
    struct OpenBuffer {
        std::int32_t level;
        std::unique_ptr<char[]> data;
        std::uint32_t capacity;
    };

    const std::int32_t m_maxLevel;
    mutable std::mutex m_mutex;
    bool m_failEnlargement = false;
    std::map<char*, OpenBuffer> m_open;
    std::vector<TraceLine> m_lines;
    std::vector<std::uint32_t> m_requested;
};

}  // namespace fc::testing

#pragma once
// The host tracer. A record is opened with GetBuffer at a level: when the level is at or
// below the threshold the tracer hands out a buffer of its own, which the caller fills,
// may enlarge (GetBuffer at level 1000) and hands back with Write. Each record becomes one
// line. Thread-safe: records may be opened, enlarged and written from any thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>

#include "framework/object_model.h"
#include "oqa/tracer.h"

namespace fc::host {

class Tracer final : public oqa::Object<Tracer, oqa::ITracer> {
public:
    // Receives every record's level and text (UTF-8, exactly as composed). Called under
    // the tracer's lock, so records never interleave.
    using LineSink = std::function<void(std::int32_t level, std::string_view text)>;

    // Lines "[level] text" to stderr.
    static oqa::Ptr<Tracer> ToStderr(std::int32_t threshold);
    // Lines "[level] text" appended to the file (created if missing). Throws
    // oqa::ResultCodeException naming the path when it cannot be opened.
    static oqa::Ptr<Tracer> ToFile(const std::filesystem::path& path, std::int32_t threshold);
    // Every record handed to `sink`.
    static oqa::Ptr<Tracer> ToSink(LineSink sink, std::int32_t threshold);

    Tracer(LineSink sink, std::int32_t threshold);

    // Records of a level above the threshold are not wanted (higher levels are chattier:
    // 300 failures ... 800 per-match lines). A negative threshold silences the tracer.
    void SetThreshold(std::int32_t threshold) noexcept;
    std::int32_t Threshold() const noexcept;

    oqa::result_t GetBuffer(std::int32_t level, char** buffer,
                            std::uint32_t capacity) noexcept override;
    oqa::result_t Write(char* buffer, std::uint32_t length) noexcept override;

private:
    std::atomic<std::int32_t> m_threshold;
    std::mutex m_sinkMutex;
    LineSink m_sink;
};

// The line a stream tracer writes for a record: "[level] text\n", with line breaks inside
// the text written as "\n" and "\r" so that each record stays one line.
std::string FormatTraceLine(std::int32_t level, std::string_view text);

}  // namespace fc::host

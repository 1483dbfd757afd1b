/*
 * Hands out malloc'd text buffers with a hidden header in front and turns each one written back
 * into a single call of the sink. GetBuffer filters by level, allocates and enlarges; Write finds
 * the header again from the text pointer, passes level and text on and frees the block. Every
 * successful open needs one Write, since nothing else here frees the block. The stream factories
 * supply a sink that formats the record as one line and writes it to a descriptor.
 */
#include "host/tracer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "framework/check.h"
#include "framework/errors.h"
#include "framework/exception.h"
#include "host/limits.h"
#include "host/unique_fd.h"

namespace fc::host {
namespace {

// Every buffer handed out is preceded by this header; the caller sees only the bytes
// after it. Aligned so that the text area keeps malloc's alignment.
struct alignas(std::max_align_t) BufferHeader {
    // Bytes of text area after the header, not counting the header itself.
    std::uint32_t capacity;
    std::int32_t level;
};

// Valid only for a pointer that came from TextOf, that is, from GetBuffer.
BufferHeader* HeaderOf(char* buffer) noexcept {
    return reinterpret_cast<BufferHeader*>(buffer) - 1;
}

char* TextOf(BufferHeader* header) noexcept {
    return reinterpret_cast<char*>(header + 1);
}

// Writes the whole line with as few write(2) calls as the descriptor allows.
void WriteAll(int fd, std::string_view data) noexcept {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            // Interrupted before anything was written, so the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return;  // nowhere left to report a failing trace stream
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

// std::function needs a copyable callable, so the move-only UniqueFd is shared; a null `owned`
// leaves the descriptor open, as for stderr.
Tracer::LineSink StreamSink(std::shared_ptr<const UniqueFd> owned, int fd) {
    return [owned = std::move(owned), fd](std::int32_t level, std::string_view text) {
        WriteAll(fd, FormatTraceLine(level, text));
    };
}

}  // namespace

std::string FormatTraceLine(std::int32_t level, std::string_view text) {
    std::string line = "[" + std::to_string(level) + "] ";
    line.reserve(line.size() + text.size() + 1);
    for (const char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else {
            line += c;
        }
    }
    line += '\n';
    return line;
}

oqa::Ptr<Tracer> Tracer::ToStderr(std::int32_t threshold) {
    return oqa::MakeObject<Tracer>(StreamSink(nullptr, STDERR_FILENO), threshold);
}

oqa::Ptr<Tracer> Tracer::ToFile(const std::filesystem::path& path, std::int32_t threshold) {
    auto fd = std::make_shared<const UniqueFd>(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644));
    if (!*fd) {
        OQA_THROW_CODE_MSG(oqa::ResultFromErrno(errno), "Cannot open trace file '" + path.string() +
                                                            "': " + std::strerror(errno));
    }
    // Read before the move below empties `fd`.
    const int raw = fd->Get();
    return oqa::MakeObject<Tracer>(StreamSink(std::move(fd), raw), threshold);
}

oqa::Ptr<Tracer> Tracer::ToSink(LineSink sink, std::int32_t threshold) {
    return oqa::MakeObject<Tracer>(std::move(sink), threshold);
}

Tracer::Tracer(LineSink sink, std::int32_t threshold)
    : m_threshold(threshold), m_sink(std::move(sink)) {}

void Tracer::SetThreshold(std::int32_t threshold) noexcept {
    m_threshold.store(threshold, std::memory_order_relaxed);
}

std::int32_t Tracer::Threshold() const noexcept {
    return m_threshold.load(std::memory_order_relaxed);
}

oqa::result_t Tracer::GetBuffer(std::int32_t level, char** buffer, std::uint32_t capacity) noexcept
    try {
    if (!buffer)
        return oqa::eInvalidArgument;
    if (level == oqa::trace_level::Enlarge) {
        if (!*buffer)
            return oqa::eInvalidArgument;
        BufferHeader* header = HeaderOf(*buffer);
        // Never shrinks: a request that already fits keeps the buffer and its pointer.
        if (capacity <= header->capacity)
            return oqa::sOk;
        if (capacity > kMaxTraceRecordBytes)
            return oqa::eOutOfMemory;
        // realloc carries header and text along, so the level survives. On failure the old block
        // and *buffer stay valid and can still be written.
        void* grown = std::realloc(header, sizeof(BufferHeader) + capacity);
        if (!grown)
            return oqa::eOutOfMemory;
        header = static_cast<BufferHeader*>(grown);
        header->capacity = capacity;
        *buffer = TextOf(header);
        return oqa::sOk;
    }
    // Checked only on opening, so a record already open is still written after the threshold
    // drops.
    if (level > Threshold())
        return oqa::eTraceLevelProhibited;
    if (capacity > kMaxTraceRecordBytes)
        return oqa::eOutOfMemory;
    auto* header = static_cast<BufferHeader*>(std::malloc(sizeof(BufferHeader) + capacity));
    if (!header)
        return oqa::eOutOfMemory;
    header->capacity = capacity;
    header->level = level;
    *buffer = TextOf(header);
    return oqa::sOk;
}
OQA_CATCH_RETURN(nullptr)

oqa::result_t Tracer::Write(char* buffer, std::uint32_t length) noexcept try {
    if (!buffer)
        return oqa::eInvalidArgument;
    // Owns the block from here on, so it is freed on every path, including a length beyond the
    // capacity or a throwing sink; the caller must not touch the buffer after Write.
    const std::unique_ptr<BufferHeader, decltype(&std::free)> header(HeaderOf(buffer), &std::free);
    if (length > header->capacity)
        return oqa::eInvalidArgument;
    const std::scoped_lock lock(m_sinkMutex);
    if (m_sink)
        m_sink(header->level, std::string_view(buffer, length));
    return oqa::sOk;
}
OQA_CATCH_RETURN(nullptr)

}  // namespace fc::host

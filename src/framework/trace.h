#pragma once
// Composing trace lines. A TraceRecord opens a record at a level; when the tracer does not
// want the level it stays closed and every append is a no-op. The line is committed when
// the record goes out of scope (or on Commit()).
//
//   oqa::TraceRecord(tracer, 700) << "Bases version: " << releaseDate;
//   oqa::TraceRecord(tracer, 300) << "Error constructing index: path = " << name
//                                 << ",  rc = " << oqa::AsResult(rc);

#include <cstdint>
#include <string>
#include <string_view>

#include "oqa/result.h"
#include "oqa/tracer.h"

namespace oqa {

// Appends a code as "0x" + 8 lowercase hex digits + " (" + message + ")".
struct AsResult {
    result_t code;
};
// Appends a number in lowercase hexadecimal without padding.
struct AsHex {
    std::uint64_t value;
};

class TraceRecord {
public:
    TraceRecord(ITracer* tracer, std::int32_t level) noexcept;
    ~TraceRecord();
    TraceRecord(const TraceRecord&) = delete;
    TraceRecord& operator=(const TraceRecord&) = delete;

    bool IsOpen() const noexcept { return m_buffer != nullptr; }

    TraceRecord& operator<<(std::string_view text) noexcept;
    TraceRecord& operator<<(const char* text) noexcept {
        return *this << std::string_view(text ? text : "");
    }
    TraceRecord& operator<<(std::u16string_view text) noexcept;  // written as UTF-8
    TraceRecord& operator<<(const char16_t* text) noexcept {
        return *this << std::u16string_view(text ? text : u"");
    }
    TraceRecord& operator<<(char c) noexcept { return *this << std::string_view(&c, 1); }
    TraceRecord& operator<<(std::int32_t value) noexcept;
    TraceRecord& operator<<(std::uint32_t value) noexcept;
    TraceRecord& operator<<(std::int64_t value) noexcept;
    TraceRecord& operator<<(std::uint64_t value) noexcept;
    TraceRecord& operator<<(long long value) noexcept {
        return *this << static_cast<std::int64_t>(value);
    }
    TraceRecord& operator<<(unsigned long long value) noexcept {
        return *this << static_cast<std::uint64_t>(value);
    }
    TraceRecord& operator<<(AsResult result) noexcept;
    TraceRecord& operator<<(AsHex value) noexcept;

    // Writes the line now; later appends are ignored.
    void Commit() noexcept;

private:
    void Append(const char* data, std::size_t size) noexcept;
    // Asks the tracer (level 1000) for at least `needed` bytes.
    bool Enlarge(std::uint64_t needed) noexcept;
    // Ends the line with the out-of-memory code text; later appends are ignored.
    void EndWithOutOfMemory() noexcept;

    ITracer* m_tracer;
    char* m_buffer = nullptr;
    std::uint32_t m_length = 0;
    std::uint32_t m_capacity = 0;
    bool m_truncated = false;
};

// A result code as its trace text, for messages built outside a record.
std::string FormatResult(result_t code);

}  // namespace oqa

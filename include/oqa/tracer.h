#pragma once
// Host service: the tracer that receives the module's trace lines, and the trace levels.
//
// Threads: records are opened, enlarged and written from any thread, several at once;
// an implementation must be thread-safe.

#include <cstdint>

#include "oqa/object.h"

namespace oqa {

// Trace levels used by the module.
namespace trace_level {
inline constexpr std::int32_t Error = 300;     // failures
inline constexpr std::int32_t Warning = 500;   // skipped or ignored input
inline constexpr std::int32_t Info = 700;      // lifecycle events
inline constexpr std::int32_t Debug = 800;     // per-match lines
inline constexpr std::int32_t Enlarge = 1000;  // not a level: asks for a larger buffer
}  // namespace trace_level

// The host's tracer. A record is one line of UTF-8 text built in a buffer the tracer
// hands out. Thread-safe: every call may come from any thread.
struct ITracer : IObject {
    static constexpr InterfaceId Id = 0x6EF3329B;
    // level < 1000: when the level is wanted returns 0 and stores a fresh buffer of at
    // least `capacity` bytes in *buffer; otherwise returns a non-zero code and writes
    // nothing. level == 1000: *buffer holds a buffer of this tracer; it is enlarged to
    // `capacity` bytes keeping its contents (a failure leaves *buffer as it was).
    virtual result_t GetBuffer(std::int32_t level, char** buffer,
                               std::uint32_t capacity) noexcept = 0;  // slot 3
    // Writes the first `length` bytes of the buffer as one line and takes the buffer back.
    virtual result_t Write(char* buffer, std::uint32_t length) noexcept = 0;  // slot 4

protected:
    ~ITracer() = default;
};

}  // namespace oqa

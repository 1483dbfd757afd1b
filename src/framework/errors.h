#pragma once
// Conversions of platform errors and of the exception in flight into result codes.

#include <cstdint>

#include "oqa/result.h"
#include "oqa/tracer.h"

namespace oqa {

// Win32 error number (or a code already) to a result code.
result_t ResultFromWin32Error(std::uint32_t error) noexcept;
// Native status to a result code.
result_t ResultFromNtStatus(std::uint32_t status) noexcept;
// errno to the Win32 error number of the same meaning.
std::uint32_t Win32ErrorFromErrno(int error) noexcept;
// errno straight to a result code.
inline result_t ResultFromErrno(int error) noexcept {
    return ResultFromWin32Error(Win32ErrorFromErrno(error));
}

// Call inside a catch block: the code of the exception being handled, with its description
// (and those of nested exceptions) written to a level-300 record of `tracer` after
// `context`. Both may be null. Returns 0x80000150 when nothing is being handled.
result_t ResultFromCurrentException(ITracer* tracer, const char* context = nullptr) noexcept;

// The catch-all of an interface boundary, written after the closing brace of a try block:
// returns the code of whatever was thrown, traced to `tracer` (arguments as above).
#define OQA_CATCH_RETURN(...)                                  \
    catch (...) {                                              \
        return ::oqa::ResultFromCurrentException(__VA_ARGS__); \
    }

// Reports an internal misuse that the caller survives with a fallback value.
void ReportRecoverableError(result_t code,
                            const char* category = "oqa::recoverable_error") noexcept;
// The process-wide observer of recoverable errors (default: none). Not thread-safe to set
// while errors are being reported; hosts set it once at start.
using RecoverableErrorHandler = void (*)(result_t code, const char* text, const char* category);
void SetRecoverableErrorHandler(RecoverableErrorHandler handler) noexcept;

}  // namespace oqa

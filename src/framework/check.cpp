/*
 * Turns result codes into exceptions or trace text. The CheckResult overloads return quietly for
 * sOk and throw for any other code, while the TraceCheckFailure overloads write an error record
 * and leave control flow to the caller. Both trace forms share WriteCheckHead, so they differ just
 * in the result they append.
 */
#include "framework/check.h"

#include "framework/trace.h"

namespace oqa {

void CheckResult(result_t code, const char* file, int line) {
    if (code != sOk)
        throw CheckResultFailedException(file, line, code);
}

void CheckResult(result_t code, const char* file, int line, const std::string& description) {
    if (code != sOk)
        throw CheckResultFailedException(file, line, code, description);
}

namespace {
void WriteCheckHead(TraceRecord& record, const char* file, int line, const char* expression,
                    const char* condition) noexcept {
    // For a.cpp, 12, f() and bool this gives "a.cpp:12(f()),(bool) failed: ", with the trailing
    // space ready for the result.
    record << file << ":" << static_cast<std::int32_t>(line) << "(" << expression << "),("
           << condition << ") failed: ";
}
}  // namespace

void TraceCheckFailure(ITracer* tracer, const char* file, int line, const char* expression,
                       const char* condition, result_t result) noexcept {
    TraceRecord record(tracer, trace_level::Error);
    WriteCheckHead(record, file, line, expression, condition);
    record << "result = " << AsResult{result};
}

void TraceCheckFailure(ITracer* tracer, const char* file, int line, const char* expression,
                       const char* condition) noexcept {
    TraceRecord record(tracer, trace_level::Error);
    WriteCheckHead(record, file, line, expression, condition);
    record << "result = false";
}

}  // namespace oqa

#pragma once
// The failure vocabulary of the module: one macro for each way a failure travels.
//
// Throwing (inside a method; the boundary turns the exception into its code):
//   OQA_THROW_CODE(code)                    CheckResultFailedException, "Expression failed"
//   OQA_THROW_CODE(code, description)       ... "Expression failed: <description>"
//   OQA_THROW_CODE_MSG(code, message)       ResultCodeException with a message of its own
//   OQA_CHECK(expr)                         OQA_THROW_CODE(expr) unless expr gives 0 (sOk);
//                                           a positive code such as 1 throws too
//   OQA_CHECK_DESCRIBED(expr, description)  the same with a description
// These name this file and line. Where the system's own source position must be named
// instead (framework/trace_origins.h), check with CheckResult(code, file, line[,
// description]) or throw the exception class with that position.
//
// Returning (the failed check goes to the trace under `text`, the check's text as traced,
// and a code is returned from the enclosing function):
//   OQA_RETURN_IF_NOT_OK(tracer, call, text)                   when `call` gives anything
//   OQA_RETURN_IF_NOT_OK_AT(tracer, file, line, call, text)    but 0: "((oqa::sOk) == _result)"
//   OQA_RETURN_IF_FAILED_AT(tracer, file, line, call, text)    when `call` gives a negative
//                                                              code: "OQA_SUCCEEDED(_result)"
//   OQA_RETURN_CODE_IF_AT(tracer, file, line, failing, text, code)
//                                 when `failing` holds: a failed Boolean check, returns `code`
//
// At an interface boundary: OQA_CATCH_RETURN (framework/errors.h).
//
// TraceCheckFailure writes the one-line record of a failed check that does not throw:
//   file:line(expression),(condition) failed: result = 0x8000004c (Not found)

#include <cstdint>
#include <string>

#include "framework/exception.h"
#include "oqa/result.h"
#include "oqa/tracer.h"

namespace oqa {

// Throws CheckResultFailedException(file, line, code) unless code is 0.
void CheckResult(result_t code, const char* file, int line);
void CheckResult(result_t code, const char* file, int line, const std::string& description);

namespace condition {
inline constexpr const char* Succeeded = "OQA_SUCCEEDED(_result)";
inline constexpr const char* IsOk = "((oqa::sOk) == _result)";
inline constexpr const char* Bool = "bool";
}  // namespace condition

void TraceCheckFailure(ITracer* tracer, const char* file, int line, const char* expression,
                       const char* condition, result_t result) noexcept;
// The Boolean form: "... failed: result = false".
void TraceCheckFailure(ITracer* tracer, const char* file, int line, const char* expression,
                       const char* condition) noexcept;

}  // namespace oqa

#define OQA_THROW_CODE(code, ...) \
    throw ::oqa::CheckResultFailedException(__FILE__, __LINE__, (code)__VA_OPT__(, ) __VA_ARGS__)
#define OQA_THROW_CODE_MSG(code, message) \
    throw ::oqa::ResultCodeException(__FILE__, __LINE__, (message), (code))

#define OQA_CHECK(expr) ::oqa::CheckResult((expr), __FILE__, __LINE__)
#define OQA_CHECK_DESCRIBED(expr, description) \
    ::oqa::CheckResult((expr), __FILE__, __LINE__, (description))

#define OQA_DETAIL_RETURN_IF(tracer, file, line, call, text, failed, condition)               \
    do {                                                                                      \
        const ::oqa::result_t _result = (call);                                               \
        if (failed) {                                                                         \
            ::oqa::TraceCheckFailure((tracer), (file), (line), (text), (condition), _result); \
            return _result;                                                                   \
        }                                                                                     \
    } while (false)
#define OQA_RETURN_IF_NOT_OK_AT(tracer, file, line, call, text)                 \
    OQA_DETAIL_RETURN_IF(tracer, file, line, call, text, _result != ::oqa::sOk, \
                         ::oqa::condition::IsOk)
#define OQA_RETURN_IF_NOT_OK(tracer, call, text) \
    OQA_RETURN_IF_NOT_OK_AT(tracer, __FILE__, __LINE__, call, text)
#define OQA_RETURN_IF_FAILED_AT(tracer, file, line, call, text)               \
    OQA_DETAIL_RETURN_IF(tracer, file, line, call, text, OQA_FAILED(_result), \
                         ::oqa::condition::Succeeded)
#define OQA_RETURN_CODE_IF_AT(tracer, file, line, failing, text, code)                          \
    do {                                                                                        \
        if (failing) {                                                                          \
            ::oqa::TraceCheckFailure((tracer), (file), (line), (text), ::oqa::condition::Bool); \
            return (code);                                                                      \
        }                                                                                       \
    } while (false)

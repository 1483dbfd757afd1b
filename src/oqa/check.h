#pragma once
// Checked calls. OQA_CHECK(expr) throws CheckResultFailedException unless expr gives 0;
// OQA_CHECK_DESCRIBED adds a description to the exception's message.
// TraceCheckFailure writes the one-line record of a failed check that does not throw:
//   file:line(expression),(condition) failed: result = 0x8000004c (Not found)

#include <cstdint>
#include <string>

#include "oqa/exception.h"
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

#define OQA_CHECK(expr) ::oqa::CheckResult((expr), __FILE__, __LINE__)
#define OQA_CHECK_DESCRIBED(expr, description) \
    ::oqa::CheckResult((expr), __FILE__, __LINE__, (description))

/*
 * Words errors for the user, from result codes and from caught exceptions.
 */
#include "fcat/failure.h"

#include <new>

#include "framework/trace.h"

namespace fcat {

std::string DescribeFailure(const std::exception& failure) {
    // The what() text of std::bad_alloc is implementation-defined, so a fixed message with the
    // result code replaces it.
    if (dynamic_cast<const std::bad_alloc*>(&failure))
        return "out of memory: " + oqa::FormatResult(oqa::eOutOfMemory);
    return failure.what();
}

void CheckModule(oqa::result_t code, const std::string& what) {
    if (OQA_FAILED(code))
        throw Failure(what + ": " + oqa::FormatResult(code));
}

}  // namespace fcat

#include "fcat/failure.h"

#include "oqa/trace.h"

namespace fcat {

void CheckModule(oqa::result_t code, const std::string& what) {
    if (OQA_FAILED(code))
        throw Failure(what + ": " + oqa::FormatResult(code));
}

}  // namespace fcat

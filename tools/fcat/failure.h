#pragma once
// The CLI's error: a message for the user (what went wrong and where) that ends the
// command with exit status 2.

#include <stdexcept>
#include <string>

#include "oqa/result.h"

namespace fcat {

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message for an exception caught at a command's edge; an exhausted allocator reads
// "out of memory: 0x80000041 (Out of memory)".
std::string DescribeFailure(const std::exception& failure);

// Throws Failure("<what>: 0x8000004c (Not found)") unless the code succeeded.
void CheckModule(oqa::result_t code, const std::string& what);

}  // namespace fcat

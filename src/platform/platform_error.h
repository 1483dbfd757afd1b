#pragma once
// The one place where the Linux layer turns errno into a result code.

#include <cerrno>

#include "framework/check.h"
#include "framework/errors.h"
#include "oqa/result.h"

namespace fc::storage {

// The result code of an errno value; 0 (no error recorded) becomes "Unspecified platform
// error" so that a failed call is never reported as success.
inline oqa::result_t ResultFromErrnoValue(int error) noexcept {
    return error == 0 ? oqa::eUnspecifiedPlatformError : oqa::ResultFromErrno(error);
}

// The result code of the errno that the failed call just left.
inline oqa::result_t LastPlatformError() noexcept {
    return ResultFromErrnoValue(errno);
}

}  // namespace fc::storage

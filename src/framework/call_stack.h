#pragma once
// Capturing the call stack of the current thread for exception details.

#include <vector>

#include "framework/exception.h"

namespace oqa::detail {

// The frames of the caller's stack, innermost first, each resolved to its module where the
// dynamic loader knows one. At most kMaxCapturedFrames frames.
std::vector<StackFrame> CaptureCallStack();

// Enough to see through the framework's own frames into the code that threw.
inline constexpr int kMaxCapturedFrames = 32;

}  // namespace oqa::detail

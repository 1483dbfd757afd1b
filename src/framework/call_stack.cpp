/*
 * Walks the current thread's stack with backtrace, then asks dladdr about each address to name the
 * module holding it. A frame that dladdr cannot place keeps its raw address and is still reported.
 */
#include "framework/call_stack.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace oqa::detail {
namespace {

std::string_view BaseName(std::string_view path) noexcept {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

StackFrame ResolveFrame(void* address) {
    StackFrame frame;
    frame.address = address;
    Dl_info info{};
    if (dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
        frame.inModule = true;
        frame.modulePath = info.dli_fname;
        frame.moduleName = std::string(BaseName(frame.modulePath));
        // The distance from the module's load base stays the same wherever the module is loaded,
        // unlike the raw address.
        frame.offset = reinterpret_cast<std::uintptr_t>(address) -
                       reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    }
    return frame;
}

}  // namespace

std::vector<StackFrame> CaptureCallStack() {
    // One slot beyond the limit, because the first address is dropped below: 33 addresses give 32
    // frames.
    std::array<void*, kMaxCapturedFrames + 1> addresses{};
    const int count = backtrace(addresses.data(), static_cast<int>(addresses.size()));
    std::vector<StackFrame> frames;
    // Frame 0 is this function itself.
    for (int i = 1; i < count; ++i)
        frames.push_back(ResolveFrame(addresses[i]));
    return frames;
}

}  // namespace oqa::detail

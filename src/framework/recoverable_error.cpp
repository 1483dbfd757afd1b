// Reports of internal misuse that the caller survives. The host may observe them through
// one process-wide handler; by default nothing visible happens.

#include <atomic>
#include <charconv>
#include <cstdint>

#include "framework/errors.h"

namespace oqa {
namespace {

// Set once by the host at start; atomic so that a late installation is still well defined.
std::atomic<RecoverableErrorHandler>& Handler() noexcept {
    static std::atomic<RecoverableErrorHandler> handler{nullptr};
    return handler;
}

}  // namespace

void ReportRecoverableError(result_t code, const char* category) noexcept {
    char text[9];
    const auto end =
        std::to_chars(text, text + sizeof(text) - 1, static_cast<std::uint32_t>(code), 16).ptr;
    *end = '\0';
    if (const RecoverableErrorHandler handler = Handler().load(std::memory_order_acquire))
        handler(code, text, category);
}

void SetRecoverableErrorHandler(RecoverableErrorHandler handler) noexcept {
    Handler().store(handler, std::memory_order_release);
}

}  // namespace oqa

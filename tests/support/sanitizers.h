#pragma once
// Whether this build runs under AddressSanitizer or ThreadSanitizer: their shadow memory
// defeats an address-space limit, and their allocators do not fail the way a shim expects.

namespace fc::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace fc::testing

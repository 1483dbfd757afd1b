#pragma once
// Copies to and from mapped views that survive the file going away underneath.
//
// Touching a mapped page whose file range no longer exists (the file was truncated) or
// cannot be read (the disk failed) raises SIGBUS. These copies run under a guard: a
// thread-local jump target and a SIGBUS handler installed once per process. A fault during
// a guarded copy ends that copy and is thrown as oqa::CheckResultFailedException with
// 0x80010115 ("Memory mapping failed"). A SIGBUS outside a guarded copy goes on to the
// handler that was installed before ours (or to the default action).
//
// The guard covers the memcpy alone: no lock is held and no object is alive inside it, so
// jumping out of it skips no destructor. Thread-safe.

#include <cstddef>

namespace fc::storage {

void CopyFromMappedMemory(void* destination, const void* mapped, std::size_t size);
void CopyToMappedMemory(void* mapped, const void* source, std::size_t size);

namespace detail {
// The bare guarded memcpy: false when it was cut short by SIGBUS.
bool GuardedCopy(void* destination, const void* source, std::size_t size) noexcept;
}  // namespace detail

}  // namespace fc::storage

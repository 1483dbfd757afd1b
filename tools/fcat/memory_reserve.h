#pragma once
// A block of memory held back for the moment the machine runs out.
//
// While a MemoryReserve lives, a failed operator new first gives the reserve back to the
// allocator and tries again, so that the step under way (and the destructors it runs:
// some, like those of JSON values, allocate and would end the program if that failed)
// can finish or fail cleanly. Refill, called between steps, takes the reserve back and
// throws std::bad_alloc when it cannot: the command then ends with its error message
// instead of running on without a reserve. With the reserve spent and not refilled, a
// failed operator new throws std::bad_alloc as usual.
//
// One per process (the new-handler is process-wide); the handler is thread-safe.

#include <cstddef>

namespace fcat {

class MemoryReserve {
public:
    // Takes `size` bytes and installs the handler. Throws std::bad_alloc.
    explicit MemoryReserve(std::size_t size);
    ~MemoryReserve();
    MemoryReserve(const MemoryReserve&) = delete;
    MemoryReserve& operator=(const MemoryReserve&) = delete;

    void Refill();

private:
    std::size_t m_size;
};

}  // namespace fcat

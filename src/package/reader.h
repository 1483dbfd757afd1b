#pragma once
// The module's internal byte-stream interface: what the feed loop reads a package file from.

#include <cstdint>

#include "oqa/object.h"

namespace fc::storage {

// A read-only stream. Used by one thread for one reading pass.
struct IReader : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x6FD55932;
    // Reads up to bytesToRead bytes into buffer; *bytesRead is 0 at the end of the stream.
    virtual oqa::result_t Read(void* buffer, std::uint32_t bytesToRead,
                               std::uint32_t* bytesRead) noexcept = 0;  // slot 3
    // Moves to an offset from the start; an offset at or beyond the end is refused.
    virtual oqa::result_t Seek(std::uint64_t offset) noexcept = 0;  // slot 4

protected:
    ~IReader() = default;
};

}  // namespace fc::storage

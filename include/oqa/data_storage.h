#pragma once
// File access through the host: a data storage is a directory-like container of named
// files; each opened file is an IO object.
//
// Threads: a data storage (and its factory) may be asked from several threads at once;
// an implementation must be thread-safe. Each IO object is used by one thread at a time.

#include <cstdint>

#include "oqa/object.h"

namespace oqa {

namespace storage {
enum class AccessMode : std::uint32_t { ReadOnly = 0, ReadWrite = 1 };
enum class SeekOrigin : std::uint32_t { Begin = 0, Current = 1, End = 2 };
}  // namespace storage

// One open file (or an unpacking view of one). Used by one thread at a time.
struct IIO : IObject {
    static constexpr InterfaceId Id = 0x1B7E55D0;
    // Reads up to bytesToRead bytes; *bytesRead is 0 at the end of the file.
    virtual result_t Read(void* buffer, std::uint32_t bytesToRead,
                          std::uint32_t* bytesRead) noexcept = 0;  // slot 3
    virtual result_t Write(const void* buffer, std::uint32_t bytesToWrite,
                           std::uint32_t* bytesWritten) noexcept = 0;  // slot 4
    // newPosition may be null.
    virtual result_t Seek(storage::SeekOrigin origin, std::int64_t offset,
                          std::uint64_t* newPosition) noexcept = 0;  // slot 5
    virtual result_t GetPos(std::uint64_t* position) noexcept = 0;   // slot 6
    virtual result_t GetSize(std::uint64_t* size) noexcept = 0;      // slot 7

protected:
    ~IIO() = default;
};

struct IDataStorage : IObject {
    static constexpr InterfaceId Id = 0x3A91D2E4;
    // Opens a file by name, relative to the storage. *io receives one reference.
    virtual result_t Open(const char16_t* name, storage::AccessMode mode,
                          IIO** io) noexcept = 0;  // slot 3

protected:
    ~IDataStorage() = default;
};

struct IDataStorageFactory : IObject {
    static constexpr InterfaceId Id = 0xEEBCD4DF;
    // A data storage over the directory (which may be empty: the current directory).
    virtual result_t CreateDataStorage(const char16_t* directory,
                                       IDataStorage** storage) noexcept = 0;  // slot 3

protected:
    ~IDataStorageFactory() = default;
};

// Unpacking of packed (".xms") files. The service is registered under ServiceId and
// Key; the operation is reached by querying the service for Id.
struct IPackedIOFactory : IObject {
    static constexpr InterfaceId ServiceId = 0x5FD84AFF;
    static constexpr oqa::ServiceKey Key = 0xF8A6F064;
    static constexpr InterfaceId Id = 0xDA859BD3;
    // An IO object over the unpacked bytes of `packed`, which it keeps a reference to.
    virtual result_t CreateUnsqueezedIoStrict(IIO* packed, IIO** unpacked) noexcept = 0;  // slot 3

protected:
    ~IPackedIOFactory() = default;
};

}  // namespace oqa

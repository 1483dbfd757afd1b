#pragma once
// An open file, owned. Opening takes the module's own access, sharing, disposition and
// attribute encoding and translates it to open(2), flock(2) and posix_fadvise(2).
//
// Sharing: Linux has no mandatory share modes. A handle that lets others read but not
// write takes a shared flock; a handle that writes, or lets nobody else read, takes an
// exclusive one; a handle that lets others read and write takes none. A lock that cannot
// be had at once fails the open with "Sharing violation" (0x80010104).
//
// Only regular files are opened: a FIFO, device, socket or directory is refused with
// "Access denied" (0x80000045) without blocking (the open itself is non-blocking).
//
// Every failure throws oqa::CheckResultFailedException with the mapped platform code.
// Not thread-safe; the descriptor is closed on destruction (errors ignored).

#include <cstdint>
#include <string>
#include <string_view>

namespace fc::storage {

namespace file_access {
inline constexpr std::uint32_t Read = 0x1;
inline constexpr std::uint32_t Write = 0x2;
inline constexpr std::uint32_t Execute = 0x4;
inline constexpr std::uint32_t OthersMayRead = 0x10000;
inline constexpr std::uint32_t OthersMayWrite = 0x20000;
inline constexpr std::uint32_t OthersMayDelete = 0x40000;
}  // namespace file_access

namespace file_disposition {
inline constexpr std::uint32_t CreateAlways = 1;
inline constexpr std::uint32_t CreateNew = 2;
inline constexpr std::uint32_t OpenAlways = 3;
inline constexpr std::uint32_t OpenExisting = 4;
inline constexpr std::uint32_t TruncateExisting = 5;
}  // namespace file_disposition

namespace file_attributes {
inline constexpr std::uint32_t ReadOnly = 0x1;
inline constexpr std::uint32_t Archive = 0x2;
inline constexpr std::uint32_t Hidden = 0x4;
inline constexpr std::uint32_t System = 0x8;
inline constexpr std::uint32_t NoBuffering = 0x10000;
inline constexpr std::uint32_t RandomAccess = 0x20000;
inline constexpr std::uint32_t SequentialScan = 0x40000;
}  // namespace file_attributes

class File {
public:
    File() noexcept = default;
    // Opens `path` (UTF-16). Throws on failure; a disposition outside 1..5 gives
    // "Invalid argument".
    File(std::u16string_view path, std::uint32_t accessAndSharing, std::uint32_t disposition,
         std::uint32_t attributes);
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // The two ways the cache file is opened.
    static File OpenForReading(std::u16string_view path);
    static File OpenForWriting(std::u16string_view path);

    bool IsOpen() const noexcept { return m_descriptor >= 0; }
    int Descriptor() const noexcept { return m_descriptor; }
    bool IsWritable() const noexcept { return m_writable; }

    std::uint64_t Size() const;
    void SetEndOfFile(std::uint64_t size);
    // Reserves the blocks of [offset, offset + length), extending the file when needed, so
    // that stores into a mapping of that range cannot fault for lack of space. A full disk
    // gives "Out of space" (0x80000062).
    void Reserve(std::uint64_t offset, std::uint64_t length);
    void FlushBuffers();
    // Starts writing the file's dirty pages (those of shared mappings too) to disk without
    // waiting for them: a later FlushBuffers then waits only for what is still in flight.
    // A hint; a file system that cannot do it is left alone.
    void StartWriteBack() noexcept;
    // The same for the `length` bytes at `offset` only.
    void StartWriteBack(std::uint64_t offset, std::uint64_t length) noexcept;
    void Close() noexcept;

private:
    static File Open(std::u16string_view path, std::uint32_t accessAndSharing,
                     std::uint32_t disposition, std::uint32_t attributes);

    int m_descriptor = -1;
    bool m_writable = false;
};

}  // namespace fc::storage

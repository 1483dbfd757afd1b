#pragma once
// The mapping of a whole file, as a thin owner: it remembers the file, the size and the
// protection from which views are made (mmap(2) needs no separate mapping object).
//
// Protection values: 0 no access (taken as read-only), 1 read-only, 2 and 7 read-write,
// 3 write-copy; the executable protections 4, 5, 6, 8 and 9 are refused with "Not
// supported" (the module never maps code). Any other value is reported as a recoverable
// error (0x80000046) and taken as read-only.
//
// A writable mapping larger than the file extends the file to the mapping's size, with its
// blocks reserved; a read-only mapping larger than the file is refused ("Invalid
// argument"). Failures throw oqa::CheckResultFailedException. Not thread-safe.

#include <cstdint>

namespace fc::storage {

class File;

namespace page_protection {
inline constexpr std::uint32_t NoAccess = 0;
inline constexpr std::uint32_t ReadOnly = 1;
inline constexpr std::uint32_t ReadWrite = 2;
inline constexpr std::uint32_t WriteCopy = 3;
}  // namespace page_protection

class FileMapping {
public:
    FileMapping() noexcept = default;
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // Replaces any mapping held. `file` is borrowed and must outlive the mapping.
    void Create(File& file, std::uint32_t protection, std::uint64_t size);
    void Close() noexcept;

    bool IsOpen() const noexcept { return m_file != nullptr; }
    File* MappedFile() const noexcept { return m_file; }
    std::uint64_t Size() const noexcept { return m_size; }
    bool IsWritable() const noexcept { return m_writable; }
    bool IsCopyOnWrite() const noexcept { return m_copyOnWrite; }

private:
    File* m_file = nullptr;
    std::uint64_t m_size = 0;
    bool m_writable = false;
    bool m_copyOnWrite = false;
};

}  // namespace fc::storage

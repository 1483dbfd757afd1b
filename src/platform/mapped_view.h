#pragma once
// One mapped window of a file mapping: base address, size and file offset. Empty when the
// base is null.
//
// View access: 1 read, 2 write (read and write), 3 copy (private read-write); the
// executable accesses 4, 5 and 6 are refused with "Not supported"; any other value means
// read. A size of 0 maps from the offset to the mapping's end. The offset must be a
// multiple of the system page size.
//
// Map and Flush throw oqa::CheckResultFailedException; Unmap clears all four members even
// when munmap fails, and throws afterwards. The destructor unmaps and ignores errors.
// Reading or writing the view's memory can raise SIGBUS when the file shrinks or the disk
// fails: copy through CopyFromMappedMemory / CopyToMappedMemory (mapping_fault_guard.h).

#include <cstddef>
#include <cstdint>

namespace fc::storage {

class FileMapping;

namespace view_access {
inline constexpr std::uint32_t Read = 1;
inline constexpr std::uint32_t Write = 2;
inline constexpr std::uint32_t Copy = 3;
}  // namespace view_access

class MappedView {
public:
    MappedView() noexcept = default;
    ~MappedView();
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    void Map(const FileMapping& mapping, std::uint32_t access, std::uint64_t offset,
             std::size_t size);
    // Writes the view's dirty pages to the file (msync, synchronous).
    void Flush();
    void Unmap();

    bool IsMapped() const noexcept { return m_base != nullptr; }
    std::byte* Base() const noexcept { return m_base; }
    std::size_t Size() const noexcept { return m_size; }
    std::uint64_t Offset() const noexcept { return m_offset; }

private:
    std::byte* m_base = nullptr;
    std::size_t m_size = 0;
    std::uint64_t m_offset = 0;
    bool m_writable = false;
};

}  // namespace fc::storage

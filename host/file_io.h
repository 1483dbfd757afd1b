#pragma once
// An IO object over one open regular file, read-only. Used by one thread at a time.

#include <filesystem>

#include "framework/object_model.h"
#include "host/unique_fd.h"
#include "oqa/data_storage.h"

namespace fc::host {

class FileIO final : public oqa::Object<FileIO, oqa::IIO> {
public:
    // Takes ownership of a descriptor open for reading.
    explicit FileIO(UniqueFd fd) noexcept;

    // Opens a regular file by path (for the host's own tools; the module goes through a
    // data storage). Errors are mapped from errno; a file that is not a regular file
    // gives 0x80000045 ("Access denied").
    static oqa::result_t Open(const std::filesystem::path& path, oqa::Ptr<oqa::IIO>& io) noexcept;
    // Wraps a just-opened descriptor, refusing anything but a regular file.
    static oqa::result_t Wrap(UniqueFd fd, oqa::Ptr<oqa::IIO>& io) noexcept;

    // Fills the buffer unless the end of the file comes first: a short count means the
    // end was reached.
    oqa::result_t Read(void* buffer, std::uint32_t bytesToRead,
                       std::uint32_t* bytesRead) noexcept override;
    // 0x80000045: the file is open read-only.
    oqa::result_t Write(const void* buffer, std::uint32_t bytesToWrite,
                        std::uint32_t* bytesWritten) noexcept override;
    // Any origin; a target before the start or past the end gives 0x80000046 and leaves
    // the position as it was.
    oqa::result_t Seek(oqa::storage::SeekOrigin origin, std::int64_t offset,
                       std::uint64_t* newPosition) noexcept override;
    oqa::result_t GetPos(std::uint64_t* position) noexcept override;
    oqa::result_t GetSize(std::uint64_t* size) noexcept override;

private:
    UniqueFd m_fd;
    std::uint64_t m_position = 0;
};

}  // namespace fc::host

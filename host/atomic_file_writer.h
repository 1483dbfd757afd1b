#pragma once
// Writes a file under a temporary name beside the target and renames it into place on
// Commit, so that the target is either left as it was or replaced whole. Without Commit
// the temporary file is removed.

#include <cstdint>
#include <filesystem>
#include <span>

#include "host/unique_fd.h"

namespace fc::host {

class AtomicFileWriter {
public:
    // Throws oqa::ResultCodeException naming the target when the temporary file cannot be
    // created.
    explicit AtomicFileWriter(std::filesystem::path target);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Both throw oqa::ResultCodeException naming the target.
    void Write(std::span<const std::uint8_t> data);
    void Commit();

private:
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    UniqueFd m_fd;
    bool m_committed = false;
};

}  // namespace fc::host

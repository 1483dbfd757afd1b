#pragma once
// Recognises the executable format of a file from its first bytes and, for ELF, from
// its program headers and dynamic section wherever they lie in the file.

#include <cstdint>
#include <functional>
#include <span>

namespace fc::host {

// The numbers written to File.Format. Packages refer to them by alias (the example
// package's index file defines FormatOther .. FormatMachO).
enum class FileFormat : std::uint32_t {
    Other = 0,
    ElfExecutable = 1,    // ET_EXEC, or ET_DYN marked DF_1_PIE (position-independent)
    ElfSharedObject = 2,  // ET_DYN without DF_1_PIE, even with an interpreter (libc.so.6)
    Script = 3,           // starts with "#!"
    Pe = 4,               // "MZ" with a "PE\0\0" header
    MachO = 5,            // Mach-O thin or fat binaries
};

// Reads up to `into.size()` bytes at `offset` of the file; returns how many it read
// (fewer at the end of the file or on an error).
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> into)>;

// `head` is the start of the file; 4 KiB is enough for every format recognised here
// except ELF, whose headers beyond the head are read through `readAt` (when given).
FileFormat DetectFileFormat(std::span<const std::uint8_t> head,
                            const ReadAt& readAt = nullptr) noexcept;

inline constexpr std::size_t kFileFormatProbeSize = 4096;

}  // namespace fc::host

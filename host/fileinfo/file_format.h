#pragma once
// Recognises the executable format of a file from its first bytes.

#include <cstdint>
#include <span>

namespace fc::host {

// The numbers written to File.Format. Packages refer to them by alias (the example
// package's index file defines FormatOther .. FormatMachO).
enum class FileFormat : std::uint32_t {
    Other = 0,
    ElfExecutable = 1,    // ET_EXEC, or ET_DYN with a program interpreter (PIE)
    ElfSharedObject = 2,  // ET_DYN without an interpreter
    Script = 3,           // starts with "#!"
    Pe = 4,               // "MZ" with a "PE\0\0" header
    MachO = 5,            // Mach-O thin or fat binaries
};

// `head` is the start of the file; 4 KiB is enough for every format recognised here.
FileFormat DetectFileFormat(std::span<const std::uint8_t> head) noexcept;

inline constexpr std::size_t kFileFormatProbeSize = 4096;

}  // namespace fc::host

#include "host/fileinfo/file_format.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace fc::host {
namespace {

std::uint64_t ReadUnsigned(std::span<const std::uint8_t> bytes, std::size_t offset,
                           std::size_t size, bool bigEndian) noexcept {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = bytes[offset + (bigEndian ? i : size - 1 - i)];
        value = (value << 8) | byte;
    }
    return value;
}

bool StartsWith(std::span<const std::uint8_t> head, const char* magic, std::size_t size) {
    return head.size() >= size && std::memcmp(head.data(), magic, size) == 0;
}

// Bytes of the file at [offset, offset + size): from the head when they lie in it, else
// through `readAt`. Empty when the file is shorter or cannot be read.
std::vector<std::uint8_t> BytesAt(std::span<const std::uint8_t> head, const ReadAt& readAt,
                                  std::uint64_t offset, std::size_t size) {
    if (offset <= head.size() && size <= head.size() - offset)
        return {head.begin() + static_cast<std::ptrdiff_t>(offset),
                head.begin() + static_cast<std::ptrdiff_t>(offset + size)};
    if (!readAt)
        return {};
    std::vector<std::uint8_t> bytes(size);
    return readAt(offset, bytes) == size ? bytes : std::vector<std::uint8_t>{};
}

struct ElfLayout {
    bool is64 = false;
    bool bigEndian = false;
};

struct ProgramHeader {
    std::uint32_t type = 0;
    std::uint64_t offset = 0, fileSize = 0;
};

std::vector<ProgramHeader> ReadProgramHeaders(std::span<const std::uint8_t> head,
                                              const ReadAt& readAt, ElfLayout elf) {
    const std::uint64_t phoff = elf.is64 ? ReadUnsigned(head, 32, 8, elf.bigEndian)
                                         : ReadUnsigned(head, 28, 4, elf.bigEndian);
    const std::size_t entrySize = ReadUnsigned(head, elf.is64 ? 54 : 42, 2, elf.bigEndian);
    const std::size_t count = ReadUnsigned(head, elf.is64 ? 56 : 44, 2, elf.bigEndian);
    const std::size_t needed = elf.is64 ? 48 : 32;
    constexpr std::size_t maxTableSize = 64 * 1024;  // real tables hold a dozen entries
    if (entrySize < needed || count == 0 || entrySize * count > maxTableSize)
        return {};
    const std::vector<std::uint8_t> table = BytesAt(head, readAt, phoff, entrySize * count);
    std::vector<ProgramHeader> headers;
    for (std::size_t i = 0; i < count && !table.empty(); ++i) {
        const std::size_t at = i * entrySize;
        const auto field = [&](std::size_t offset32, std::size_t offset64) {
            return elf.is64 ? ReadUnsigned(table, at + offset64, 8, elf.bigEndian)
                            : ReadUnsigned(table, at + offset32, 4, elf.bigEndian);
        };
        headers.push_back({static_cast<std::uint32_t>(ReadUnsigned(table, at, 4, elf.bigEndian)),
                           field(4, 8), field(16, 32)});
    }
    return headers;
}

// The DT_FLAGS_1 value of the dynamic section, nullopt when there is none or it cannot
// be read.
std::optional<std::uint64_t> DynamicFlags1(std::span<const std::uint8_t> head, const ReadAt& readAt,
                                           ElfLayout elf, const ProgramHeader& dynamic) {
    constexpr std::uint64_t dtNull = 0, dtFlags1 = 0x6FFFFFFB;
    constexpr std::uint64_t maxDynamicSize = 1 << 20;  // real ones hold a few dozen entries
    const std::size_t entrySize = elf.is64 ? 16 : 8, half = entrySize / 2;
    const std::uint64_t size = std::min(dynamic.fileSize, maxDynamicSize) / entrySize * entrySize;
    const std::vector<std::uint8_t> section = BytesAt(head, readAt, dynamic.offset, size);
    for (std::size_t at = 0; at + entrySize <= section.size(); at += entrySize) {
        const std::uint64_t tag = ReadUnsigned(section, at, half, elf.bigEndian);
        if (tag == dtNull)
            break;
        if (tag == dtFlags1)
            return ReadUnsigned(section, at + half, half, elf.bigEndian);
    }
    return std::nullopt;
}

// ET_DYN is both a shared object and a position-independent executable; the linker marks
// the executables with DF_1_PIE. A shared object may have a program interpreter and still
// be a library (libc.so.6 runs as a program too), so the interpreter does not decide;
// it serves only when the dynamic section cannot be read at all.
FileFormat DetectElf(std::span<const std::uint8_t> head, const ReadAt& readAt) noexcept try {
    constexpr std::uint16_t etExec = 2, etDyn = 3;
    constexpr std::uint32_t ptDynamic = 2, ptInterp = 3;
    constexpr std::uint64_t df1Pie = 0x08000000;
    if (head.size() < 52)
        return FileFormat::Other;
    const ElfLayout elf{head[4] == 2, head[5] == 2};
    if (elf.is64 && head.size() < 64)
        return FileFormat::Other;
    const auto type = ReadUnsigned(head, 16, 2, elf.bigEndian);
    if (type == etExec)
        return FileFormat::ElfExecutable;
    if (type != etDyn)
        return FileFormat::Other;

    bool interpreter = false;
    for (const ProgramHeader& header : ReadProgramHeaders(head, readAt, elf)) {
        if (header.type == ptInterp)
            interpreter = true;
        if (header.type != ptDynamic)
            continue;
        if (const auto flags = DynamicFlags1(head, readAt, elf, header))
            return (*flags & df1Pie) ? FileFormat::ElfExecutable : FileFormat::ElfSharedObject;
        if (!BytesAt(head, readAt, header.offset, std::min<std::uint64_t>(header.fileSize, 16))
                 .empty())
            return FileFormat::ElfSharedObject;  // read, and no DT_FLAGS_1
    }
    return interpreter ? FileFormat::ElfExecutable : FileFormat::ElfSharedObject;
} catch (...) {
    return FileFormat::Other;  // only allocation can fail here
}

FileFormat DetectPe(std::span<const std::uint8_t> head) noexcept {
    if (head.size() < 0x40)
        return FileFormat::Other;
    const std::uint64_t peOffset = ReadUnsigned(head, 0x3C, 4, false);
    if (peOffset + 4 > head.size())
        return FileFormat::Other;
    return std::memcmp(head.data() + peOffset, "PE\0\0", 4) == 0 ? FileFormat::Pe
                                                                 : FileFormat::Other;
}

bool IsMachO(std::span<const std::uint8_t> head) noexcept {
    if (head.size() < 8)
        return false;
    const std::uint32_t magic = static_cast<std::uint32_t>(ReadUnsigned(head, 0, 4, true));
    switch (magic) {
        case 0xFEEDFACE:
        case 0xFEEDFACF:
        case 0xCEFAEDFE:
        case 0xCFFAEDFE:
            return true;
        case 0xCAFEBABE: {
            // Shared with Java class files, whose second word is a version (>= 45); a fat
            // Mach-O holds a small architecture count there.
            const std::uint32_t count = static_cast<std::uint32_t>(ReadUnsigned(head, 4, 4, true));
            return count > 0 && count < 45;
        }
        default:
            return false;
    }
}

}  // namespace

FileFormat DetectFileFormat(std::span<const std::uint8_t> head, const ReadAt& readAt) noexcept {
    if (StartsWith(head,
                   "\x7F"
                   "ELF",
                   4))
        return DetectElf(head, readAt);
    if (StartsWith(head, "#!", 2))
        return FileFormat::Script;
    if (StartsWith(head, "MZ", 2))
        return DetectPe(head);
    if (IsMachO(head))
        return FileFormat::MachO;
    return FileFormat::Other;
}

}  // namespace fc::host

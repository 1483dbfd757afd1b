#include "host/fileinfo/file_format.h"

#include <cstring>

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

// ET_DYN is both a shared object and a position-independent executable; the program
// interpreter (PT_INTERP) tells them apart.
FileFormat DetectElf(std::span<const std::uint8_t> head) noexcept {
    constexpr std::uint16_t etExec = 2, etDyn = 3;
    constexpr std::uint32_t ptInterp = 3;
    if (head.size() < 52)
        return FileFormat::Other;
    const bool is64 = head[4] == 2;
    const bool bigEndian = head[5] == 2;
    const auto type = ReadUnsigned(head, 16, 2, bigEndian);
    if (type == etExec)
        return FileFormat::ElfExecutable;
    if (type != etDyn)
        return FileFormat::Other;

    const std::uint64_t phoff =
        is64 ? ReadUnsigned(head, 32, 8, bigEndian) : ReadUnsigned(head, 28, 4, bigEndian);
    const std::size_t phentsize = ReadUnsigned(head, is64 ? 54 : 42, 2, bigEndian);
    const std::size_t phnum = ReadUnsigned(head, is64 ? 56 : 44, 2, bigEndian);
    for (std::size_t i = 0; i < phnum; ++i) {
        const std::uint64_t entry = phoff + i * phentsize;
        if (phentsize < 4 || entry + 4 > head.size())
            break;  // headers beyond the probe
        if (ReadUnsigned(head, entry, 4, bigEndian) == ptInterp)
            return FileFormat::ElfExecutable;
    }
    return FileFormat::ElfSharedObject;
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

FileFormat DetectFileFormat(std::span<const std::uint8_t> head) noexcept {
    if (StartsWith(head,
                   "\x7F"
                   "ELF",
                   4))
        return DetectElf(head);
    if (StartsWith(head, "#!", 2))
        return FileFormat::Script;
    if (StartsWith(head, "MZ", 2))
        return DetectPe(head);
    if (IsMachO(head))
        return FileFormat::MachO;
    return FileFormat::Other;
}

}  // namespace fc::host

// Executable formats, above all the two kinds of ET_DYN: position-independent executables
// (marked DF_1_PIE) and shared objects, some of which have an interpreter too.

#include "host/fileinfo/file_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace fc::testing {
namespace {

using namespace fc::host;  // the code under test

// Describes the ELF image that Build makes. The defaults give a 64-bit little-endian shared object
// without interpreter or flags, so a case states just what differs.
struct ElfImage {
    bool is64 = true;
    bool bigEndian = false;
    std::uint16_t type = 3;  // ET_DYN
    bool interpreter = false;
    // Left unset, the dynamic table has no such entry at all, which is not the same as an entry
    // with value 0.
    std::optional<std::uint64_t> flags1 = std::nullopt;  // DT_FLAGS_1
    std::uint64_t dynamicOffset = 0x3000;  // beyond the 4 KiB head, as in real libraries
    // Keeps the program header that points to the dynamic section but leaves the section's bytes
    // out, so with the default offset the file ends long before it.
    bool truncateDynamic = false;
};

// Stores the low `size` bytes of `value` at `at`. With value 0x0102 and size 2, little-endian
// gives 02 01 and big-endian 01 02.
void Put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, std::size_t size,
         bool bigEndian) {
    // Grows the vector with zeros and never shrinks it, so Build can write far ahead and leave a
    // zero gap behind.
    if (bytes.size() < at + size)
        bytes.resize(at + size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[at + (bigEndian ? size - 1 - i : i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Lays out the ELF header, the program headers straight after it and the dynamic table at its own
// offset. Header fields that are not set here stay zero.
std::vector<std::uint8_t> Build(const ElfImage& image) {
    const bool b = image.bigEndian;
    const std::size_t word = image.is64 ? 8 : 4;
    // The sizes of the ELF header and of one program header differ by class. The header size
    // doubles as the table's offset because nothing lies between them.
    const std::size_t phoff = image.is64 ? 64 : 52, phentsize = image.is64 ? 56 : 32;
    std::vector<std::uint8_t> bytes(phoff);
    std::memcpy(bytes.data(),
                "\x7F"
                "ELF",
                4);
    bytes[4] = image.is64 ? 2 : 1;
    bytes[5] = b ? 2 : 1;
    Put(bytes, 16, image.type, 2, b);
    Put(bytes, image.is64 ? 32 : 28, phoff, word, b);
    Put(bytes, image.is64 ? 54 : 42, phentsize, 2, b);
    std::vector<std::uint32_t> types;
    if (image.interpreter)
        types.push_back(3);
    types.push_back(2);  // PT_DYNAMIC
    Put(bytes, image.is64 ? 56 : 44, types.size(), 2, b);
    // A truncated image ends here: with an interpreter in 64-bit form that is 64 + 2 * 56 = 176
    // bytes.
    bytes.resize(phoff + types.size() * phentsize);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> dynamic = {{1, 5}};  // DT_NEEDED
    if (image.flags1)
        dynamic.push_back({0x6FFFFFFB, *image.flags1});
    // A pair of zeros ends the dynamic table.
    dynamic.push_back({0, 0});
    for (std::size_t i = 0; i < types.size(); ++i) {
        const std::size_t at = phoff + i * phentsize;
        Put(bytes, at, types[i], 4, b);
        const std::uint64_t offset = types[i] == 2 ? image.dynamicOffset : 0x200;
        // Each dynamic entry is a tag and a value of one word each, so three entries take 3 * 2 *
        // 8 = 48 bytes in 64-bit form and 24 in 32-bit form.
        const std::uint64_t size = types[i] == 2 ? dynamic.size() * 2 * word : 28;
        Put(bytes, at + (image.is64 ? 8 : 4), offset, word, b);
        Put(bytes, at + (image.is64 ? 32 : 16), size, word, b);
    }
    if (!image.truncateDynamic)
        for (std::size_t i = 0; i < dynamic.size(); ++i) {
            Put(bytes, image.dynamicOffset + i * 2 * word, dynamic[i].first, word, b);
            Put(bytes, image.dynamicOffset + (i * 2 + 1) * word, dynamic[i].second, word, b);
        }
    return bytes;
}

// Passes the detector the start of the file as the head and lets it fetch anything further through
// the callback, which copies from the same vector.
FileFormat Detect(const std::vector<std::uint8_t>& file) {
    const std::span<const std::uint8_t> head(file.data(),
                                             std::min(file.size(), kFileFormatProbeSize));
    return DetectFileFormat(head, [&](std::uint64_t offset, std::span<std::uint8_t> into) {
        // Must come before the subtraction below, which would wrap around for an offset past the
        // end. A result of 0 tells the detector that nothing could be read.
        if (offset >= file.size())
            return std::size_t{0};
        const std::size_t size = std::min<std::size_t>(into.size(), file.size() - offset);
        std::memcpy(into.data(), file.data() + offset, size);
        return size;
    });
}

TEST(FileFormat, TellsPieExecutablesFromSharedObjectsByTheirDynamicFlags) {
    constexpr std::uint64_t pie = 0x08000000, now = 0x1;
    struct Case {
        const char* name;
        ElfImage image;
        FileFormat expected;
    };
    // When the dynamic section can be read, its PIE bit decides and the interpreter does not
    // matter: pie | now is 0x08000001 and gives an executable, now alone a library. The
    // interpreter decides when the section is unreadable.
    const Case cases[] = {
        {"pie", {.interpreter = true, .flags1 = pie | now}, FileFormat::ElfExecutable},
        {"static pie", {.flags1 = pie}, FileFormat::ElfExecutable},
        {"library with an interpreter",
         {.interpreter = true, .flags1 = now},
         FileFormat::ElfSharedObject},
        {"library without flags", {.interpreter = true}, FileFormat::ElfSharedObject},
        {"plain library", {}, FileFormat::ElfSharedObject},
        {"dynamic section in the head",
         {.flags1 = pie, .dynamicOffset = 0x400},
         FileFormat::ElfExecutable},
        {"unreadable dynamic section, interpreter",
         {.interpreter = true, .truncateDynamic = true},
         FileFormat::ElfExecutable},
        {"unreadable dynamic section", {.truncateDynamic = true}, FileFormat::ElfSharedObject},
        {"ET_EXEC", {.type = 2}, FileFormat::ElfExecutable},
        {"relocatable object", {.type = 1}, FileFormat::Other},
        {"32-bit big-endian pie",
         {.is64 = false, .bigEndian = true, .flags1 = pie},
         FileFormat::ElfExecutable},
        {"32-bit library", {.is64 = false, .interpreter = true}, FileFormat::ElfSharedObject},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Detect(Build(c.image)), c.expected) << c.name;
}

TEST(FileFormat, WithoutReaderOnlyTheHeadIsUsed) {
    // The dynamic section beyond the head cannot be read: the interpreter decides.
    const auto file = Build({.interpreter = true, .flags1 = 0});
    // The file is 0x3000 + 48 = 12336 bytes long, so the head can be cut from it without a size
    // check.
    const std::span<const std::uint8_t> head(file.data(), kFileFormatProbeSize);
    EXPECT_EQ(DetectFileFormat(head), FileFormat::ElfExecutable);
}

TEST(FileFormat, OtherFormatsAndShortFiles) {
    using namespace std::literals;
    // Takes a string_view so that zero bytes inside a literal, as in the Mach-O header below, are
    // kept rather than ending the text.
    const auto bytes = [](std::string_view text) {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    EXPECT_EQ(Detect(bytes("#!/bin/sh\n"sv)), FileFormat::Script);
    // The four magic bytes without the rest of the header are not enough to count as ELF.
    EXPECT_EQ(Detect(bytes("\x7F"
                           "ELF"sv)),
              FileFormat::Other);
    EXPECT_EQ(Detect(bytes("\xCF\xFA\xED\xFE\x07\x00\x00\x01"sv)), FileFormat::MachO);
    EXPECT_EQ(Detect(bytes(""sv)), FileFormat::Other);
    // A program header table that claims more than any real one is not read.
    auto huge = Build({.flags1 = 0x08000000});
    // Overwrites the entry count at 56 and the entry size at 54, making the table claim 65535 *
    // 65535 bytes, about 4 GiB. The PIE bit then goes unseen and the answer falls back to shared
    // object.
    Put(huge, 56, 0xFFFF, 2, false);
    Put(huge, 54, 0xFFFF, 2, false);
    EXPECT_EQ(Detect(huge), FileFormat::ElfSharedObject);
}

}  // namespace
}  // namespace fc::testing

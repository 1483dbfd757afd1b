/*
 * Turns UTF-8 bytes into UTF-16 text. ForEachCodePoint walks and checks the bytes and hands each
 * code point to a callback, which counts units or appends them. DecodeUtf8Range walks twice to
 * reserve exactly, AppendDecodedUtf8 once after a quick run over leading ASCII, and ToWideString
 * first copies a mapped range into memory of its own.
 */
#include "engine/storage/memory_range.h"

#include <cstdint>
#include <new>

#include "framework/check.h"
#include "oqa/result.h"
#include "platform/mapping_fault_guard.h"

namespace fc::storage {

namespace {

constexpr std::uint32_t kLastCodePoint = 0x10FFFF;

// The length of the sequence a lead byte starts; 0 for a byte that cannot lead.
std::size_t SequenceLength(std::uint8_t lead) noexcept {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// Strips the length marker from the lead byte. `length` must come from SequenceLength and not be
// 0, since the default case takes it for 4.
std::uint32_t LeadBits(std::uint8_t lead, std::size_t length) noexcept {
    switch (length) {
        case 1:
            return lead;
        case 2:
            return lead & 0x1F;
        case 3:
            return lead & 0x0F;
        default:
            return lead & 0x07;
    }
}

// Walks the code points; `emit` receives each. False on a malformed sequence.
template <class Emit>
bool ForEachCodePoint(std::string_view bytes, Emit&& emit) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[at]);
        const std::size_t length = SequenceLength(lead);
        // Bounds the whole sequence before the loop below reads its continuation bytes; `at` is
        // below the size here, so the subtraction cannot wrap.
        if (length == 0 || length > bytes.size() - at)
            return false;
        // For E2 82 AC the lead gives 0x2, the next byte makes it 0x82 and the last 0x20AC.
        std::uint32_t codePoint = LeadBits(lead, length);
        for (std::size_t i = 1; i < length; ++i)
            codePoint = (codePoint << 6) | (static_cast<std::uint8_t>(bytes[at + i]) & 0x3F);
        // Four bytes can carry more than Unicode allows: F4 90 80 80 gives 0x110000 and is
        // refused.
        if (codePoint > kLastCodePoint)
            return false;
        emit(codePoint);
        at += length;
    }
    return true;
}

}  // namespace

void AppendDecodedUtf8(std::string_view bytes, std::u16string& out) {
    const std::size_t before = out.size();
    // ASCII, the common case, widens unit by unit.
    std::size_t ascii = 0;
    while (ascii < bytes.size() && static_cast<std::uint8_t>(bytes[ascii]) < 0x80)
        ++ascii;
    out.resize(before + ascii);
    for (std::size_t i = 0; i < ascii; ++i)
        out[before + i] = static_cast<char16_t>(bytes[i]);
    if (ascii == bytes.size())
        return;
    const bool valid = ForEachCodePoint(bytes.substr(ascii), [&](std::uint32_t cp) {
        if (cp >= 0x10000) {
            // The 20 bits left are split into two halves: 0x1F600 becomes 0xF600, whose upper ten
            // bits 0x3D give 0xD83D and lower ten 0x200 give 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    });
    // Code points before the malformed one have already been appended, so the string is cut back
    // to its old length before the throw.
    if (!valid) {
        out.resize(before);
        OQA_THROW_CODE(oqa::eInvalidArgument);
    }
}

// The first walk both validates and counts the units. The second can therefore ignore the result,
// and its push_back calls stay within the reserved capacity.
std::u16string DecodeUtf8Range(std::string_view bytes) {
    std::size_t units = 0;
    if (!ForEachCodePoint(bytes, [&](std::uint32_t cp) { units += cp >= 0x10000 ? 2 : 1; }))
        OQA_THROW_CODE(oqa::eInvalidArgument);

    std::u16string text;
    try {
        text.reserve(units);
    } catch (const std::bad_alloc&) {
        OQA_THROW_CODE(oqa::eOutOfMemory);
    }
    ForEachCodePoint(bytes, [&](std::uint32_t cp) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(cp));
        }
    });
    return text;
}

std::u16string MemoryRange::ToWideString() const {
    // The decoder reads only this copy, so a fault in the mapping can arise in the guarded copy
    // alone. A default range has size 0 and gives an empty string.
    std::string bytes(Size(), '\0');
    CopyFromMappedMemory(bytes.data(), begin, bytes.size());
    return DecodeUtf8Range(bytes);
}

}  // namespace fc::storage

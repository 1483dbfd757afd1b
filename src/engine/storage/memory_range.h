#pragma once
// A range of bytes inside a mapped window, and the decoding of UTF-8 bytes into UTF-16.

#include <cstddef>
#include <string>
#include <string_view>

namespace fc::storage {

// UTF-8 to UTF-16, accepting exactly what the cache writer can produce and a little more:
// a lead byte below 0x80 is one code point; 110xxxxx, 1110xxxx and 11110xxx start
// sequences of 2, 3 and 4 bytes whose continuation bytes give their low six bits unchecked
// (overlong forms and encoded surrogates pass). Code points from 0x10000 to 0x10FFFF become
// surrogate pairs. Another lead byte (10xxxxxx, 11111xxx), a sequence cut off by the end or
// a code point above 0x10FFFF throws oqa::CheckResultFailedException 0x80000046 and yields
// nothing; exhausted memory gives 0x80000041.
std::u16string DecodeUtf8Range(std::string_view bytes);

// DecodeUtf8Range appended to `out`, which keeps what it held before (also on failure).
void AppendDecodedUtf8(std::string_view bytes, std::u16string& out);

// [begin, end) inside the current window of a storage; valid until the next GetPointer on
// that storage. ToWideString copies the bytes out under the SIGBUS guard ("Memory mapping
// failed", 0x80010115) before decoding them.
struct MemoryRange {
    const std::byte* begin = nullptr;
    const std::byte* end = nullptr;

    std::size_t Size() const noexcept { return static_cast<std::size_t>(end - begin); }
    std::u16string ToWideString() const;
};

}  // namespace fc::storage

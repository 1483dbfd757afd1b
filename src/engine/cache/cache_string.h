#pragma once
// Strings as the cache file stores them: a u16 byte count and UTF-8 bytes.

#include <string>
#include <string_view>

namespace fc::detail {
class CacheBuffer;
}

namespace fc::detail {

// UTF-16 to UTF-8 the way the cache has always encoded text: a unit outside
// 0xD800..0xDFFF is a code point; a surrogate unit takes the next unit with it, whichever
// of the two is the high one; a surrogate unit in the last position becomes U+FFFD.
std::string EncodeCacheString(std::u16string_view text);

// Writes the length and the bytes. A UTF-8 form longer than 65535 bytes is refused with
// oqa::ResultCodeException 0x80000046 before anything is written.
void WriteCacheString(CacheBuffer& cursor, std::u16string_view text);

// WriteCacheString of the case-folded text; `scratch` holds the folded form of a text
// outside ASCII (an ASCII text is folded straight into the buffer).
void WriteFoldedCacheString(CacheBuffer& cursor, std::u16string_view text, std::u16string& scratch);

}  // namespace fc::detail

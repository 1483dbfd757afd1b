/*
 * Converts text between UTF-8 and UTF-16, one scalar value at a time apart from a fast path for
 * ASCII. The decoders report malformed input as kInvalid, which the public functions turn into
 * nullopt, U+FFFD or an exception, depending on the variant. The throwing variants wrap the
 * optional ones, so both accept exactly the same input.
 */
#include "framework/text.h"

#include <cstdint>
#include <cstring>

#include "framework/check.h"
#include "framework/exception.h"

namespace oqa {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Lies above U+10FFFF, so it cannot collide with a decoded value.
constexpr char32_t kInvalid = 0xFFFFFFFF;

bool IsSurrogate(char32_t c) noexcept {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Decodes one scalar value at text[i] and advances i; kInvalid for a malformed sequence
// (overlong forms, surrogates and values above U+10FFFF are malformed).
char32_t DecodeUtf8(std::string_view text, std::size_t& i) noexcept {
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80)
        return lead;
    int length;
    char32_t value;
    // Smallest value that needs this length: C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        return kInvalid;
    }
    for (int k = 0; k < length; ++k) {
        if (i >= text.size())
            return kInvalid;
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return kInvalid;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (next & 0x3F);
        ++i;
    }
    if (value < minimum || value > 0x10FFFF || IsSurrogate(value))
        return kInvalid;
    return value;
}

char32_t DecodeUtf16(std::u16string_view text, std::size_t& i) noexcept {
    const char32_t unit = text[i++];
    if (!IsSurrogate(unit))
        return unit;
    // A low surrogate cannot come first, and a high one needs a unit after it.
    if (unit >= 0xDC00 || i >= text.size())
        return kInvalid;
    const char32_t low = text[i];
    if (low < 0xDC00 || low > 0xDFFF)
        return kInvalid;
    // The second unit is consumed only once it proves to be a low surrogate, so the lossy
    // conversion turns D800 0041 into U+FFFD followed by "A".
    ++i;
    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
}

void EncodeUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

// `out` needs room for text.size() units, which always suffices: one to three bytes give one unit
// and four bytes give two. No terminator is written, and on failure the buffer may already hold
// the units converted so far.
std::optional<std::size_t> Utf8ToUtf16Into(std::string_view text, char16_t* out) noexcept {
    char16_t* const start = out;
    for (std::size_t i = 0; i < text.size();) {
        // ASCII, the common case, eight bytes at a time while none has its high bit set.
        while (i + 8 <= text.size()) {
            std::uint64_t word;
            // memcpy allows any alignment, and the mask tests all eight bytes alike, so byte order
            // does not matter.
            std::memcpy(&word, text.data() + i, sizeof word);
            if (word & 0x8080808080808080ull)
                break;
            for (int k = 0; k < 8; ++k)
                out[k] = static_cast<char16_t>(static_cast<unsigned char>(text[i + k]));
            out += 8;
            i += 8;
        }
        // Takes the ASCII bytes before a non-ASCII one, or a tail shorter than eight bytes.
        while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
            *out++ = static_cast<char16_t>(text[i++]);
        if (i == text.size())
            break;
        char32_t c = DecodeUtf8(text, i);
        if (c == kInvalid)
            return std::nullopt;
        if (c < 0x10000) {
            *out++ = static_cast<char16_t>(c);
        } else {
            c -= 0x10000;
            *out++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
    }
    return static_cast<std::size_t>(out - start);
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Sized for the worst case, then cut to the units actually written.
    out.resize(text.size());
    const std::optional<std::size_t> units = Utf8ToUtf16Into(text, out.data());
    if (!units)
        return std::nullopt;
    out.resize(*units);
    return out;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // Only a first estimate: U+20AC is one unit but three bytes, so the string may still grow.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = DecodeUtf16(text, i);
        if (c == kInvalid)
            return std::nullopt;
        EncodeUtf8(c, out);
    }
    return out;
}

std::string Utf16ToUtf8Lossy(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = DecodeUtf16(text, i);
        EncodeUtf8(c == kInvalid ? kReplacement : c, out);
    }
    return out;
}

std::u16string Utf8ToUtf16OrThrow(std::string_view text) {
    std::optional<std::u16string> converted = Utf8ToUtf16(text);
    if (!converted)
        OQA_THROW_CODE(eInvalidArgument, "Invalid UTF-8 text");
    // `*converted` is not a plain local name, so without std::move the string would be copied.
    return std::move(*converted);
}

std::string Utf16ToUtf8OrThrow(std::u16string_view text) {
    std::optional<std::string> converted = Utf16ToUtf8(text);
    if (!converted)
        OQA_THROW_CODE(eInvalidArgument, "Invalid UTF-16 text");
    return std::move(*converted);
}

}  // namespace oqa

#include "engine/cache/cache_string.h"

#include <cstdint>

#include "engine/cache/cache_buffer.h"
#include "engine/cache/cache_format.h"
#include "engine/case_folding/case_folding.h"
#include "framework/check.h"
#include "framework/exception.h"

namespace fc::detail {

namespace {

bool IsSurrogate(char16_t unit) noexcept {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

void AppendUtf8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

}  // namespace

std::string EncodeCacheString(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (!IsSurrogate(unit)) {
            AppendUtf8(out, unit);
        } else if (i + 1 == text.size()) {
            AppendUtf8(out, 0xFFFD);
        } else {
            const char16_t next = text[++i];
            AppendUtf8(out, 0x10000 + ((unit & 0x3FFu) << 10) + (next & 0x3FFu));
        }
    }
    return out;
}

namespace {

// The UTF-8 length EncodeCacheString gives.
std::size_t EncodedLength(std::u16string_view text) noexcept {
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit < 0x80) {
            length += 1;
        } else if (unit < 0x800) {
            length += 2;
        } else if (!IsSurrogate(unit)) {
            length += 3;
        } else if (i + 1 == text.size()) {
            length += 3;  // U+FFFD
        } else {
            ++i;
            length += 4;
        }
    }
    return length;
}

std::uint8_t* PutUtf8(std::uint8_t* out, std::uint32_t codePoint) noexcept {
    if (codePoint < 0x80) {
        *out++ = static_cast<std::uint8_t>(codePoint);
    } else if (codePoint < 0x800) {
        *out++ = static_cast<std::uint8_t>(0xC0 | (codePoint >> 6));
        *out++ = static_cast<std::uint8_t>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        *out++ = static_cast<std::uint8_t>(0xE0 | (codePoint >> 12));
        *out++ = static_cast<std::uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = static_cast<std::uint8_t>(0x80 | (codePoint & 0x3F));
    } else {
        *out++ = static_cast<std::uint8_t>(0xF0 | (codePoint >> 18));
        *out++ = static_cast<std::uint8_t>(0x80 | ((codePoint >> 12) & 0x3F));
        *out++ = static_cast<std::uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = static_cast<std::uint8_t>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

bool IsAscii(std::u16string_view text) noexcept {
    char16_t high = 0;
    for (const char16_t unit : text)
        high |= unit;
    return high < 0x80;
}

}  // namespace

void WriteCacheString(CacheBuffer& cursor, std::u16string_view text) {
    if (text.size() <= kMaxCacheStringBytes && IsAscii(text)) {
        cursor.WriteUInt16(static_cast<std::uint16_t>(text.size()));
        std::uint8_t* out = cursor.Extend(static_cast<std::uint32_t>(text.size()));
        for (std::size_t i = 0; i < text.size(); ++i)
            out[i] = static_cast<std::uint8_t>(text[i]);
        return;
    }
    const std::size_t length = EncodedLength(text);
    if (length > kMaxCacheStringBytes) {
        OQA_THROW_CODE_MSG(oqa::eInvalidArgument, "String too long for the cache file: " +
                                                      std::to_string(length) + " bytes");
    }
    cursor.WriteUInt16(static_cast<std::uint16_t>(length));
    std::uint8_t* out = cursor.Extend(static_cast<std::uint32_t>(length));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (!IsSurrogate(unit)) {
            out = PutUtf8(out, unit);
        } else if (i + 1 == text.size()) {
            out = PutUtf8(out, 0xFFFD);
        } else {
            const char16_t next = text[++i];
            out = PutUtf8(out, 0x10000 + ((unit & 0x3FFu) << 10) + (next & 0x3FFu));
        }
    }
}

void WriteFoldedCacheString(CacheBuffer& cursor, std::u16string_view text,
                            std::u16string& scratch) {
    // Most values are ASCII: they are folded and narrowed in the same pass that finds out,
    // and taken back if a unit turns out not to be. Case folding maps within ASCII only A to
    // Z, to a to z.
    if (text.size() <= kMaxCacheStringBytes) {
        const std::uint32_t start = cursor.Position();
        std::uint8_t* out = cursor.Extend(static_cast<std::uint32_t>(2 + text.size()));
        char16_t high = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t unit = text[i];
            high |= unit;
            const bool upper = static_cast<char16_t>(unit - u'A') < 26;
            out[2 + i] = static_cast<std::uint8_t>(unit + (upper ? 0x20 : 0));
        }
        if (high < 0x80) {
            out[0] = static_cast<std::uint8_t>(text.size());
            out[1] = static_cast<std::uint8_t>(text.size() >> 8);
            return;
        }
        cursor.Rewind(start);
    }
    FoldCase(text, scratch);
    WriteCacheString(cursor, scratch);
}

}  // namespace fc::detail

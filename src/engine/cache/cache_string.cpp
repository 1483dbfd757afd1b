#include "engine/cache/cache_string.h"

#include <cstdint>

#include "engine/cache/cache_format.h"
#include "engine/storage/memory_data.h"
#include "oqa/exception.h"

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

void WriteCacheString(storage::MemoryData& cursor, std::u16string_view text) {
    const std::string bytes = EncodeCacheString(text);
    if (bytes.size() > kMaxCacheStringBytes) {
        OQA_THROW(oqa::ResultCodeException,
                  "String too long for the cache file: " + std::to_string(bytes.size()) + " bytes",
                  oqa::eInvalidArgument);
    }
    cursor.WriteUInt16(static_cast<std::uint16_t>(bytes.size()));
    cursor.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

}  // namespace fc::detail

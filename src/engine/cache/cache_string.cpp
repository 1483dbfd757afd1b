#include "engine/cache/cache_string.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// ASCII text, the common case, is narrowed (and folded: case folding maps within ASCII only A
// to Z, to a to z) straight into the buffer in the same pass that finds out; the bytes are
// worthless when a unit turns out not to be ASCII, and the caller takes them back.
template <bool kFold>
std::uint8_t NarrowUnit(char16_t unit) noexcept {
    const bool upper = kFold && static_cast<char16_t>(unit - u'A') < 26;
    return static_cast<std::uint8_t>(unit + (upper ? 0x20 : 0));
}

#if defined(__SSE2__)
// Eight units at a time: a unit at 0x80 or above leaves a bit of 0xFF80 in `high`; units
// above 0xFF narrow to 0xFF, which only matters for text that is not ASCII. A unit of 0x8000
// or above compares as negative, so it is never taken for a capital.
template <bool kFold>
__m128i NarrowEight(__m128i units, __m128i& high) noexcept {
    high = _mm_or_si128(high, units);
    if constexpr (kFold) {
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16(u'A' - 1)),
                                            _mm_cmplt_epi16(units, _mm_set1_epi16(u'Z' + 1)));
        units = _mm_add_epi16(units, _mm_and_si128(upper, _mm_set1_epi16(0x20)));
    }
    return units;
}

// Whether no unit that went into `high` is 0x80 or above.
bool NoneAboveAscii(__m128i high) noexcept {
    const __m128i outside = _mm_and_si128(high, _mm_set1_epi16(static_cast<short>(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(outside, _mm_setzero_si128())) == 0xFFFF;
}

__m128i LoadUnits(const char16_t* in) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
}

// Texts of eight units or more: sixteen units at a time, then eight, then the last eight
// again wherever they start (the overlap is written twice with the same bytes).
template <bool kFold>
bool NarrowLong(const char16_t* in, std::size_t size, std::uint8_t* out) noexcept {
    __m128i high = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i low = NarrowEight<kFold>(LoadUnits(in + i), high);
        const __m128i next = NarrowEight<kFold>(LoadUnits(in + i + 8), high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, next));
    }
    if (i + 8 <= size) {
        const __m128i eight = NarrowEight<kFold>(LoadUnits(in + i), high);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(eight, eight));
        i += 8;
    }
    if (i < size) {
        const __m128i last = NarrowEight<kFold>(LoadUnits(in + size - 8), high);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + size - 8), _mm_packus_epi16(last, last));
    }
    return NoneAboveAscii(high);
}

// Four to seven units: the first four and the last four, each through one 8-byte load.
template <bool kFold>
bool NarrowMedium(const char16_t* in, std::size_t size, std::uint8_t* out) noexcept {
    __m128i high = _mm_setzero_si128();
    const __m128i first =
        NarrowEight<kFold>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)), high);
    const __m128i last =
        NarrowEight<kFold>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + size - 4)), high);
    const auto head = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(first, first)));
    const auto tail = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(last, last)));
    std::memcpy(out + size - 4, &tail, 4);
    std::memcpy(out, &head, 4);
    return NoneAboveAscii(high);
}
#endif

// Narrows `size` units to `out` (room for `size` bytes), folded if kFold; true when every
// unit is ASCII, when the bytes are the text's UTF-8 (folded) form.
template <bool kFold>
bool NarrowAscii(const char16_t* in, std::size_t size, std::uint8_t* out) noexcept {
#if defined(__SSE2__)
    if (size >= 8)
        return NarrowLong<kFold>(in, size, out);
    if (size >= 4)
        return NarrowMedium<kFold>(in, size, out);
#endif
    char16_t high = 0;
    for (std::size_t i = 0; i < size; ++i) {
        high |= in[i];
        out[i] = NarrowUnit<kFold>(in[i]);
    }
    return high < 0x80;
}

// The u16 length and the narrowed bytes of an ASCII text; false, with nothing written, for
// any other text.
template <bool kFold>
bool TryWriteAscii(CacheBuffer& cursor, std::u16string_view text) {
    if (text.size() > kMaxCacheStringBytes)
        return false;
    const std::uint32_t start = cursor.Position();
    std::uint8_t* out = cursor.Extend(static_cast<std::uint32_t>(2 + text.size()));
    if (!NarrowAscii<kFold>(text.data(), text.size(), out + 2)) {
        cursor.Rewind(start);
        return false;
    }
    out[0] = static_cast<std::uint8_t>(text.size());
    out[1] = static_cast<std::uint8_t>(text.size() >> 8);
    return true;
}

}  // namespace

void WriteCacheString(CacheBuffer& cursor, std::u16string_view text) {
    if (TryWriteAscii<false>(cursor, text))
        return;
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
    if (TryWriteAscii<true>(cursor, text))
        return;
    FoldCase(text, scratch);
    WriteCacheString(cursor, scratch);
}

}  // namespace fc::detail

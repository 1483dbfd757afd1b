// The one validating decoder from cache file bytes to a CategoryImage.
//
// It walks the file exactly as a reader through the expression factory would: the category
// list from offset 24, per category its fixed part, name, description, rule list, exclusion
// list and child list, per rule the expression tree in pre-order, left operand before
// right. Every read is bounds-checked and counted against a budget of the file's size, so
// bytes read twice (overlapping or cyclic records) are refused before the walk can grow.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/cache/cache_format.h"
#include "engine/image/category_image.h"
#include "engine/storage/memory_range.h"
#include "fc/expression.h"
#include "framework/check.h"
#include "framework/exception.h"
#include "framework/limits.h"
#include "framework/trace.h"
#include "framework/trace_origins.h"
#include "platform/anonymous_memory.h"

namespace fc::image {

namespace {

constexpr std::uint32_t kListStart = 24;

// ASCII values of string operations read ahead of being looked up among the shared values.
constexpr std::size_t kShareAhead = 8;

// Little-endian numbers at bytes a read has checked.
inline std::uint16_t LoadUInt16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LoadUInt32(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// Bounds- and budget-checked reads of the file's bytes.
class Cursor {
public:
    Cursor(std::span<const std::uint8_t> file, oqa::ITracer* tracer) noexcept
        : m_file(file),
          m_tracer(tracer),
          m_budget(file.size() > kListStart ? file.size() - kListStart : 0) {}

    void Seek(std::uint32_t offset) {
        if (offset >= m_file.size())
            Corrupted("offset outside the file", offset);
        m_position = offset;
    }
    std::uint32_t Position() const noexcept { return m_position; }
    std::uint64_t FileSize() const noexcept { return m_file.size(); }

    std::uint16_t ReadUInt16() { return LoadUInt16(Take(2)); }
    std::uint32_t ReadUInt32() { return LoadUInt32(Take(4)); }
    CategoryId ReadId() {
        const std::uint8_t* p = Take(kIdSize16);
        CategoryId id;
        std::memcpy(id.bytes.data(), p, kIdSize16);
        return id;
    }
    std::string_view ReadBytes(std::uint32_t length) {
        const std::uint8_t* p = Take(length);
        return {reinterpret_cast<const char*>(p), length};
    }
    void Skip(std::uint32_t length) {
        if (std::uint64_t{m_position} + length > m_file.size())
            Corrupted("record runs past the end of the file", m_position);
        m_position += length;
    }

    // The `length` bytes at the position, taken in one step when the file and the budget
    // hold all of them; null, with nothing taken, when they do not: the caller then reads
    // them one by one, so that a refusal names the offset and the check it always named.
    const std::uint8_t* TakeWhole(std::uint32_t length) noexcept {
        const std::uint8_t* p = PeekWhole(length);
        if (p)
            Advance(length);
        return p;
    }

    // The `length` bytes at the position when the file and the budget hold all of them,
    // not yet taken (Advance takes them), or null.
    const std::uint8_t* PeekWhole(std::uint32_t length) const noexcept {
        if (std::uint64_t{m_position} + length > m_file.size() || length > m_budget)
            return nullptr;
        return m_file.data() + m_position;
    }
    // Takes the `length` bytes that PeekWhole has just shown.
    void Advance(std::uint32_t length) noexcept {
        m_budget -= length;
        m_position += length;
    }

    // The u32 at `offset`: Seek, then ReadUInt32, in one check when both pass.
    std::uint32_t ReadUInt32At(std::uint32_t offset) {
        if (std::uint64_t{offset} + 4 <= m_file.size() && m_budget >= 4) {
            m_budget -= 4;
            m_position = offset + 4;
            return LoadUInt32(m_file.data() + offset);
        }
        Seek(offset);
        return ReadUInt32();
    }

    // `length` bytes from `offset` that a read has already checked.
    std::string_view ReadAlready(std::uint32_t offset, std::uint32_t length) const noexcept {
        return {reinterpret_cast<const char*>(m_file.data()) + offset, length};
    }

    oqa::ITracer* Tracer() const noexcept { return m_tracer; }

    [[noreturn]] void Corrupted(std::string_view what, std::uint32_t offset) const {
        std::string message = "Cache file is corrupted: ";
        message += what;
        message += " at offset ";
        message += std::to_string(offset);
        oqa::TraceRecord(m_tracer, oqa::trace_level::Error) << message;
        OQA_THROW_CODE_MSG(oqa::eBasesCorrupted, std::move(message));
    }

private:
    static constexpr std::uint32_t kIdSize16 = 16;

    const std::uint8_t* Take(std::uint32_t length) {
        if (std::uint64_t{m_position} + length > m_file.size())
            Corrupted("record runs past the end of the file", m_position);
        if (length > m_budget)
            Corrupted("records overlap or repeat", m_position);
        m_budget -= length;
        const std::uint8_t* p = m_file.data() + m_position;
        m_position += length;
        return p;
    }

    std::span<const std::uint8_t> m_file;
    oqa::ITracer* m_tracer;
    std::uint64_t m_budget;
    std::uint32_t m_position = 0;
};

// A linked list of entries: each a u32 link to the next entry's link, 0 at the end.
class ListWalk {
public:
    ListWalk(Cursor& cursor, std::uint32_t listOffset) noexcept
        : m_cursor(cursor), m_nextLink(listOffset) {}

    // The next entry's body, or false at the end.
    bool Next(std::uint32_t& body) {
        if (m_ended)
            return false;
        m_cursor.Seek(m_nextLink);
        const std::uint32_t link = m_cursor.ReadUInt32();
        if (link == 0) {
            m_ended = true;
            return false;
        }
        body = m_nextLink + detail::kListLinkSize;
        if (link <= body)
            m_cursor.Corrupted("list link does not point forward", m_nextLink);
        m_nextLink = link;
        return true;
    }

private:
    Cursor& m_cursor;
    std::uint32_t m_nextLink;
    bool m_ended = false;
};

std::uint64_t Mix(std::uint64_t h) noexcept {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

// The last `left` (below 8) bytes at `p` as a little-endian number, read in a few loads
// that stay inside the value (`wide`: the 8 bytes before p + left are the value's).
std::uint64_t TailBytes(const char* p, std::size_t left, bool wide) noexcept {
    if (left == 0)
        return 0;
    if (wide) {
        std::uint64_t last;
        std::memcpy(&last, p + left - 8, sizeof last);
        return last >> (8 * (8 - left));
    }
    if (left >= 4) {
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, p, sizeof low);
        std::memcpy(&high, p + left - 4, sizeof high);
        return std::uint64_t{low} | (std::uint64_t{high} << (8 * (left - 4)));
    }
    const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<std::uint8_t>(p[i])}; };
    return byte(0) | (byte(left / 2) << (8 * (left / 2))) | (byte(left - 1) << (8 * (left - 1)));
}

bool IsAscii(std::string_view bytes) noexcept {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, bytes.data() + i, sizeof chunk);
        high |= chunk;
    }
    high |= TailBytes(bytes.data() + i, bytes.size() - i, bytes.size() >= 8);
    return (high & 0x8080808080808080ull) == 0;
}

}  // namespace

namespace {

// HashBytes, with the bits of every byte or-ed into `bits` (ASCII when no high bit is set).
inline std::uint64_t HashAndOrBytes(std::string_view bytes, std::uint64_t& bits) noexcept {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ (bytes.size() * 0xC2B2AE3D27D4EB4Full);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    std::uint64_t all = 0;
    while (left >= 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, p, sizeof chunk);
        all |= chunk;
        h = (h ^ chunk) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
        p += 8;
        left -= 8;
    }
    const std::uint64_t tail = TailBytes(p, left, bytes.size() >= 8);
    bits = all | tail;
    return Mix(h ^ tail);
}

}  // namespace

std::uint64_t HashBytes(std::string_view bytes) noexcept {
    std::uint64_t bits;
    return HashAndOrBytes(bytes, bits);
}

namespace {

static_assert(std::endian::native == std::endian::little, "the hex chunks are read little-endian");

constexpr std::uint64_t kEachByte = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// The high bit of each byte of `chunk` that is a lowercase hex digit ('0'-'9', 'a'-'f').
// Each test adds to the low seven bits of every byte, which cannot carry into the next.
std::uint64_t LowerHexBytes(std::uint64_t chunk) noexcept {
    const std::uint64_t low = chunk & ~kHighBits;
    const auto atLeast = [low](std::uint64_t bound) {
        return (low + (0x80 - bound) * kEachByte) & kHighBits;
    };
    const std::uint64_t digit = atLeast('0') & ~atLeast('9' + 1);
    const std::uint64_t letter = atLeast('a') & ~atLeast('f' + 1);
    return (digit | letter) & ~chunk;
}

// The values of the eight lowercase hex digits of `chunk` (first digit first) packed as
// four bytes, first pair in the lowest byte.
std::uint32_t PackHex(std::uint64_t chunk) noexcept {
    // '0'-'9' is 0x30-0x39, 'a'-'f' 0x61-0x66: the low nibble, plus 9 for letters.
    const std::uint64_t values = (chunk & 0x0F0F0F0F0F0F0F0Full) + ((chunk >> 6) & kEachByte) * 9;
    std::uint64_t pairs = ((values << 4) | (values >> 8)) & 0x00FF00FF00FF00FFull;
    pairs = (pairs | (pairs >> 8)) & 0x0000FFFF0000FFFFull;
    return static_cast<std::uint32_t>(pairs | (pairs >> 16));
}

std::uint8_t HexValue(char c) noexcept {
    const auto u = static_cast<std::uint8_t>(c);
    if (u >= '0' && u <= '9')
        return static_cast<std::uint8_t>(u - '0');
    if (u >= 'a' && u <= 'f')
        return static_cast<std::uint8_t>(u - 'a' + 10);
    return 16;
}

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

#if defined(__SSE2__)
namespace {

// Sixteen digits at `text` into eight bytes at `out`; false when one is no lowercase hex
// digit. Bytes from 0x80 on are negative here and fail both ranges.
bool PackSixteenHex(const char* text, char* out) noexcept {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(chunk, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(chunk, _mm_set1_epi8('9' + 1)));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(chunk, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(chunk, _mm_set1_epi8('f' + 1)));
    if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xFFFF)
        return false;
    // The low nibble, plus 9 for letters; then each pair as one byte, first digit high.
    const __m128i values = _mm_add_epi8(_mm_and_si128(chunk, _mm_set1_epi8(0x0F)),
                                        _mm_and_si128(letter, _mm_set1_epi8(9)));
    const __m128i pairs =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00FF)), 4),
                     _mm_srli_epi16(values, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pairs, pairs));
    return true;
}

}  // namespace
#endif

bool HexToDigest(std::string_view text, char* out) noexcept {
    if (text.size() % 2 != 0)
        return false;
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= text.size(); i += 16) {
        if (!PackSixteenHex(text.data() + i, out + i / 2))
            return false;
    }
#endif
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, text.data() + i, sizeof chunk);
        if (LowerHexBytes(chunk) != kHighBits)
            return false;
        const std::uint32_t packed = PackHex(chunk);
        std::memcpy(out + i / 2, &packed, sizeof packed);
    }
    for (; i < text.size(); i += 2) {
        const std::uint8_t high = HexValue(text[i]);
        const std::uint8_t low = HexValue(text[i + 1]);
        if ((high | low) > 15)
            return false;
        out[i / 2] = static_cast<char>((high << 4) | low);
    }
    return true;
}

namespace {

// The eight lowercase hex digits of four bytes (first byte first, as PackHex reads them).
std::uint64_t SpellFour(std::uint32_t four) noexcept {
    std::uint64_t spread = four;
    spread = (spread | (spread << 16)) & 0x0000FFFF0000FFFFull;
    spread = (spread | (spread << 8)) & 0x00FF00FF00FF00FFull;
    const std::uint64_t nibbles =
        ((spread >> 4) & 0x000F000F000F000Full) | ((spread & 0x000F000F000F000Full) << 8);
    // 10 to 15 become 'a' to 'f': 39 more than the digits' offset.
    const std::uint64_t letters = ((nibbles + 0x76 * kEachByte) & kHighBits) >> 7;
    return nibbles + '0' * kEachByte + letters * 39;
}

void SpellHex(std::string_view digest, char* out) noexcept {
    for (; digest.size() >= 4; digest.remove_prefix(4), out += 8) {
        std::uint32_t four;
        std::memcpy(&four, digest.data(), sizeof four);
        const std::uint64_t spelled = SpellFour(four);
        std::memcpy(out, &spelled, sizeof spelled);
    }
    for (const char byte : digest) {
        *out++ = kHexDigits[static_cast<std::uint8_t>(byte) >> 4];
        *out++ = kHexDigits[static_cast<std::uint8_t>(byte) & 0xF];
    }
}

}  // namespace

void AppendHex(std::string_view digest, std::string& out) {
    const std::size_t at = out.size();
    out.resize(at + 2 * digest.size());
    SpellHex(digest, out.data() + at);
}

std::uint64_t CategoryImage::MemberKeyHash(const ListEntry& list, std::uint32_t i) const {
    const std::string_view bytes = MemberBytes(list, i);
    return list.Digests() ? HashBytes(bytes) : TextKeyHash(bytes);
}

std::uint64_t TextKeyHash(std::string_view text) {
    if (text.empty() || text.size() % 2 != 0 || static_cast<unsigned char>(text[0]) > 'f')
        return HashBytes(text);
    // File hashes spell at most 64 bytes; longer texts are packed on the heap.
    std::array<char, 64> digest;
    if (text.size() <= 2 * digest.size())
        return HexToDigest(text, digest.data()) ? HashBytes({digest.data(), text.size() / 2})
                                                : HashBytes(text);
    std::string packed(text.size() / 2, '\0');
    return HexToDigest(text, packed.data()) ? HashBytes(packed) : HashBytes(text);
}

bool AppendCanonical(std::u16string_view text, std::string& out) {
    bool lone = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t cp = text[i];
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        const bool high = cp >= 0xD800 && cp <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            lone = true;
        }
        if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return lone;
}

class ImageBuilder {
public:
    ImageBuilder(std::span<const std::uint8_t> file, oqa::ITracer* tracer)
        : m_cursor(file, tracer) {
        Reserve(file.size());
    }

    CategoryImage Build() {
        ListWalk categories(m_cursor, kListStart);
        std::uint32_t body = 0;
        while (categories.Next(body))
            ReadCategory(body);
        while (m_pendingCount != 0)
            ShareOldest();
        Trim();
        return std::move(m_image);
    }

private:
    // A slot of the set of shared values: a value's place in Bytes(), its length (at most
    // 65535) and the top 16 bits of its hash, 8 bytes so that the set stays in the caches.
    struct SharedValueSlot {
        std::uint32_t offset;
        std::uint16_t length;
        std::uint16_t tag;

        Run Value() const noexcept { return {offset, length}; }
    };

    void ReadCategory(std::uint32_t body) {
        Category category;
        m_cursor.Seek(body);
        std::uint32_t exclusionList = 0;
        std::uint32_t ruleList = 0;
        std::uint32_t childList = 0;
        std::uint16_t nameLength = 0;
        // The three lists' offsets, the id and the name's length.
        if (const std::uint8_t* p = m_cursor.TakeWhole(12 + sizeof category.id.bytes + 2)) {
            exclusionList = LoadUInt32(p);
            ruleList = LoadUInt32(p + 4);
            childList = LoadUInt32(p + 8);
            std::memcpy(category.id.bytes.data(), p + 12, sizeof category.id.bytes);
            nameLength = LoadUInt16(p + 12 + sizeof category.id.bytes);
        } else {
            exclusionList = m_cursor.ReadUInt32();
            ruleList = m_cursor.ReadUInt32();
            childList = m_cursor.ReadUInt32();
            category.id = m_cursor.ReadId();
            nameLength = m_cursor.ReadUInt16();
        }
        const std::uint32_t nameOffset = m_cursor.Position();
        m_cursor.Skip(nameLength);
        const std::uint16_t descriptionLength = m_cursor.ReadUInt16();
        const std::uint32_t descriptionOffset = m_cursor.Position();

        category.textOffset = static_cast<std::uint32_t>(m_image.m_text.size());
        category.nameLength = static_cast<std::uint16_t>(ReadText(nameOffset, nameLength).length);
        category.descriptionLength =
            static_cast<std::uint16_t>(ReadText(descriptionOffset, descriptionLength).length);
        RuleSpan rules;
        rules.firstRule = static_cast<std::uint32_t>(m_image.m_rules.size());
        rules.ruleCount = ReadRuleList(ruleList);
        rules.exclusionCount = ReadRuleList(exclusionList);
        category.firstChildId = static_cast<std::uint32_t>(m_image.m_childIds.size());
        category.childCount = ReadChildIds(childList);
        m_image.m_categories.push_back(category);
        m_image.m_ruleSpans.push_back(rules);
    }

    // Names and descriptions stay UTF-8; they are checked to decode now, so that handing
    // them out later cannot fail.
    Run ReadText(std::uint32_t offset, std::uint16_t length) {
        if (length == 0)
            return {};
        m_cursor.Seek(offset);
        const std::string_view bytes = m_cursor.ReadBytes(length);
        // ASCII always decodes: only other text needs the decoder's check.
        if (!IsAscii(bytes)) {
            m_scratchText.clear();
            storage::AppendDecodedUtf8(bytes, m_scratchText);
        }
        const Run run{static_cast<std::uint32_t>(m_image.m_text.size()), length};
        m_image.m_text.append(bytes);
        return run;
    }

    std::uint32_t ReadRuleList(std::uint32_t listOffset) {
        ListWalk entries(m_cursor, listOffset);
        std::uint32_t count = 0;
        std::uint32_t body = 0;
        while (entries.Next(body)) {
            m_cursor.Seek(body);
            const std::uint32_t weight = m_cursor.ReadUInt32();
            const auto root = static_cast<std::uint32_t>(m_image.m_nodes.size());
            m_depth = 0;
            ReadExpression(body + 4);
            m_image.m_rules.push_back(Rule{weight, root});
            ++count;
        }
        return count;
    }

    std::uint32_t ReadChildIds(std::uint32_t listOffset) {
        m_cursor.Seek(listOffset);
        const std::uint32_t count = m_cursor.ReadUInt32();
        if (count > (m_cursor.FileSize() - m_cursor.Position()) / detail::kIdSize)
            m_cursor.Corrupted("child list longer than the file", listOffset);
        for (std::uint32_t i = 0; i < count; ++i)
            m_image.m_childIds.push_back(m_cursor.ReadId());
        return count;
    }

    void CheckStringField(std::uint32_t field, std::uint32_t offset) const {
        if (field >= string_field::Count)
            m_cursor.Corrupted("string field id " + std::to_string(field) + " out of range",
                               offset);
    }

    // A compared value, checked to decode and kept in the canonical form (which valid
    // UTF-8, all that writers produce, already is: ASCII is taken as it stands).
    Run AppendValue(std::string_view bytes, bool* loneSurrogate = nullptr) {
        const auto offset = static_cast<std::uint32_t>(m_image.m_bytes.size());
        if (IsAscii(bytes)) {
            m_image.m_bytes.append(bytes);
        } else {
            m_scratchText.clear();
            storage::AppendDecodedUtf8(bytes, m_scratchText);
            m_scratchCanonical.clear();
            const bool lone = AppendCanonical(m_scratchText, m_scratchCanonical);
            m_image.m_bytes.append(m_scratchCanonical);
            if (loneSurrogate)
                *loneSurrogate = lone;
        }
        return {offset, static_cast<std::uint32_t>(m_image.m_bytes.size()) - offset};
    }

    // The value of a string operation, of `length` bytes at the position. ASCII, its own canonical
    // form, is looked up among the shared values kShareAhead ASCII values later (ShareOldest), when
    // the slot its hash points at has been fetched; its bytes are still in the caches then.
    void ReadStringValue(Node& node, std::uint16_t length) {
        const std::uint32_t at = m_cursor.Position();
        const std::string_view bytes = m_cursor.ReadBytes(length);
        std::uint64_t bits = 0;
        const std::uint64_t hash = HashAndOrBytes(bytes, bits);
        if (length != 0 && (bits & 0x8080808080808080ull) == 0) {
            MakeRoomForSharedValue();
            const auto* slots = static_cast<const SharedValueSlot*>(m_sharedValues.Data());
            __builtin_prefetch(slots + (hash & (m_sharedSlotCount - 1)));
            if (m_pendingCount == kShareAhead)
                ShareOldest();
            m_pending[(m_firstPending + m_pendingCount++) % kShareAhead] = {
                static_cast<std::uint32_t>(m_image.m_nodes.size()), at, hash};
            node.extra = length;
            return;
        }
        bool lone = false;
        const Run value = SharedValue(AppendValue(bytes, &lone));
        node.flags = lone ? kValueHasLoneSurrogate : 0;
        node.a = value.offset;
        node.extra = static_cast<std::uint16_t>(value.length);
    }

    // Gives the oldest pending value its place in Bytes(): an equal one's, or its own.
    void ShareOldest() {
        const PendingValue pending = m_pending[m_firstPending];
        m_firstPending = (m_firstPending + 1) % kShareAhead;
        --m_pendingCount;
        Node& node = m_image.m_nodes[pending.node];
        const std::string_view bytes = m_cursor.ReadAlready(pending.fileOffset, node.extra);
        SharedValueSlot& slot = FindSharedValue(bytes, pending.hash);
        if (slot.length != 0) {
            node.a = slot.offset;
            return;
        }
        node.a = static_cast<std::uint32_t>(m_image.m_bytes.size());
        m_image.m_bytes.append(bytes);
        slot = {node.a, node.extra, static_cast<std::uint16_t>(pending.hash >> 48)};
        ++m_sharedCount;
    }

    // The slot of the set that holds `bytes` (of hash `hash`), or the empty one where they
    // belong.
    SharedValueSlot& FindSharedValue(std::string_view bytes, std::uint64_t hash) {
        const auto tag = static_cast<std::uint16_t>(hash >> 48);
        const std::size_t mask = m_sharedSlotCount - 1;
        auto* slots = static_cast<SharedValueSlot*>(m_sharedValues.Data());
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            SharedValueSlot& slot = slots[i];
            if (slot.length == 0 || (slot.tag == tag && m_image.Bytes(slot.Value()) == bytes))
                return slot;
        }
    }

    // `value`, just appended to Bytes(), or an equal value stored before it (which then
    // takes its place: generated packages compare the same values in many rules).
    Run SharedValue(Run value) {
        if (value.length == 0)
            return value;
        MakeRoomForSharedValue();
        const std::string_view bytes = m_image.Bytes(value);
        const std::uint64_t hash = HashBytes(bytes);
        SharedValueSlot& slot = FindSharedValue(bytes, hash);
        if (slot.length != 0) {
            m_image.m_bytes.resize(value.offset);
            return slot.Value();
        }
        slot = {value.offset, static_cast<std::uint16_t>(value.length),
                static_cast<std::uint16_t>(hash >> 48)};
        ++m_sharedCount;
        return value;
    }

    // Keeps the set at most half full, counting the values still pending.
    void MakeRoomForSharedValue() {
        if (m_sharedSlotCount < 2 * (m_sharedCount + m_pendingCount + 1))
            GrowSharedValues();
    }

    // The first time sized from the file (generated packages hold a distinct value per 400
    // to 500 bytes), so that it rarely grows; a growth hashes the values again.
    void GrowSharedValues() {
        const std::size_t count =
            m_sharedSlotCount == 0
                ? std::bit_ceil(std::max<std::size_t>(256, m_cursor.FileSize() / 256))
                : m_sharedSlotCount * 2;
        storage::AnonymousMemory grown;
        if (!grown.Grow(count * sizeof(SharedValueSlot), 0))
            throw std::bad_alloc();
        auto* slots = static_cast<SharedValueSlot*>(grown.Data());
        const auto* old = static_cast<const SharedValueSlot*>(m_sharedValues.Data());
        for (std::size_t j = 0; j < m_sharedSlotCount; ++j) {
            if (old[j].length == 0)
                continue;
            std::size_t i = HashBytes(m_image.Bytes(old[j].Value())) & (count - 1);
            while (slots[i].length != 0)
                i = (i + 1) & (count - 1);
            slots[i] = old[j];
        }
        m_sharedValues = std::move(grown);
        m_sharedSlotCount = count;
    }

    // A version text, as UTF-16.
    Run ReadWideValue() {
        const std::uint16_t length = m_cursor.ReadUInt16();
        const std::string_view bytes = m_cursor.ReadBytes(length);
        const auto offset = static_cast<std::uint32_t>(m_image.m_wide.size());
        storage::AppendDecodedUtf8(bytes, m_image.m_wide);
        return {offset, static_cast<std::uint32_t>(m_image.m_wide.size()) - offset};
    }

    // One logical level deeper for an operand.
    void ReadOperand(std::uint32_t offset) {
        const oqa::ExpressionDepthGuard level(m_depth);
        if (level.TooDeep()) {
            m_cursor.Corrupted("expression nested deeper than " +
                                   std::to_string(oqa::kMaxExpressionDepth) + " levels",
                               offset);
        }
        ReadExpression(offset);
    }

    // The codes of the leaf about to be added (no node is added between its codes and
    // itself, so the wide-code table stays in node order).
    void SetCodes(Node& node, std::uint32_t operation, std::uint32_t field) {
        const auto narrow = [](std::uint32_t code) {
            return code < kWideCode ? static_cast<std::uint16_t>(code) : kWideCode;
        };
        node.operation = narrow(operation);
        node.field = narrow(field);
        if (node.operation == kWideCode || node.field == kWideCode) {
            m_image.m_wideCodes.push_back(
                {static_cast<std::uint32_t>(m_image.m_nodes.size()), operation, field});
        }
    }

    std::uint32_t AddNode(const Node& node) {
        const auto index = static_cast<std::uint32_t>(m_image.m_nodes.size());
        m_image.m_nodes.push_back(node);
        return index;
    }

    void ReadExpression(std::uint32_t offset) {
        const std::uint32_t tag = m_cursor.ReadUInt32At(offset);
        if (tag >= detail::kCacheTagCount) {
            oqa::TraceRecord(m_cursor.Tracer(), oqa::trace_level::Error)
                << "Cache file holds an unknown expression tag " << tag << " at offset " << offset;
            OQA_THROW_CODE_MSG(oqa::eInvalidType, "Unknown expression tag " + std::to_string(tag));
        }
        Node node;
        node.kind = static_cast<detail::CacheTag>(tag);
        switch (node.kind) {
            case detail::CacheTag::And:
            case detail::CacheTag::Or: {
                const std::uint32_t right = m_cursor.ReadUInt32();
                const std::uint32_t left = m_cursor.Position();
                const std::uint32_t index = AddNode(node);
                ReadOperand(left);
                m_image.m_nodes[index].a = static_cast<std::uint32_t>(m_image.m_nodes.size());
                ReadOperand(right);
                return;
            }
            case detail::CacheTag::Not:
                AddNode(node);
                ReadOperand(m_cursor.Position());
                return;
            case detail::CacheTag::StringOperation: {
                // Operation, field and the value's length.
                if (const std::uint8_t* p = m_cursor.TakeWhole(10)) {
                    const std::uint32_t field = LoadUInt32(p + 4);
                    CheckStringField(field, offset);
                    SetCodes(node, LoadUInt32(p), field);
                    ReadStringValue(node, LoadUInt16(p + 8));
                    break;
                }
                const std::uint32_t operation = m_cursor.ReadUInt32();
                const std::uint32_t field = m_cursor.ReadUInt32();
                CheckStringField(field, offset);
                SetCodes(node, operation, field);
                ReadStringValue(node, m_cursor.ReadUInt16());
                break;
            }
            case detail::CacheTag::VersionOperation: {
                VersionEntry version;
                // Operation, field and the four components.
                if (const std::uint8_t* p = m_cursor.TakeWhole(24)) {
                    SetCodes(node, LoadUInt32(p), LoadUInt32(p + 4));
                    for (std::size_t i = 0; i < version.components.size(); ++i)
                        version.components[i] = LoadUInt32(p + 8 + 4 * i);
                } else {
                    const std::uint32_t operation = m_cursor.ReadUInt32();
                    SetCodes(node, operation, m_cursor.ReadUInt32());
                    for (std::uint32_t& component : version.components)
                        component = m_cursor.ReadUInt32();
                }
                version.tail = ReadWideValue();
                version.text = ReadWideValue();
                node.a = static_cast<std::uint32_t>(m_image.m_versions.size());
                m_image.m_versions.push_back(version);
                break;
            }
            case detail::CacheTag::Category:
                node.a = static_cast<std::uint32_t>(m_image.m_categoryIds.size());
                m_image.m_categoryIds.push_back(m_cursor.ReadId());
                break;
            case detail::CacheTag::FileFlag:
                break;
            case detail::CacheTag::InList:
            case detail::CacheTag::NotInList: {
                const std::uint32_t field = m_cursor.ReadUInt32();
                CheckStringField(field, offset);
                node.field = static_cast<std::uint16_t>(field);
                ReadList(node);
                break;
            }
            case detail::CacheTag::NumberOperation: {
                // Operation, field and the value.
                if (const std::uint8_t* p = m_cursor.TakeWhole(12)) {
                    SetCodes(node, LoadUInt32(p), LoadUInt32(p + 4));
                    node.a = LoadUInt32(p + 8);
                    break;
                }
                const std::uint32_t operation = m_cursor.ReadUInt32();
                SetCodes(node, operation, m_cursor.ReadUInt32());
                node.a = m_cursor.ReadUInt32();
                break;
            }
            case detail::CacheTag::AndN:
            case detail::CacheTag::OrN:
                ReadNary(node.kind);
                return;
        }
        AddNode(node);
    }

    void ReadNary(detail::CacheTag kind) {
        const std::uint16_t count = m_cursor.ReadUInt16();
        const std::size_t base = m_scratchOperands.size();
        m_scratchOperands.resize(base + count);
        std::uint32_t* offsets = m_scratchOperands.data() + base;
        if (const std::uint8_t* p = m_cursor.TakeWhole(std::uint32_t{count} * 4)) {
            for (std::uint16_t i = 0; i < count; ++i)
                offsets[i] = LoadUInt32(p + 4 * i);
        } else {
            for (std::uint16_t i = 0; i < count; ++i)
                offsets[i] = m_cursor.ReadUInt32();
        }
        Node node;
        node.kind = kind;
        const std::uint32_t index = AddNode(node);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t operandOffset = m_scratchOperands[base + i];
            m_scratchOperands[base + i] = static_cast<std::uint32_t>(m_image.m_nodes.size());
            ReadOperand(operandOffset);
        }
        if (count < 2) {
            throw oqa::ResultCodeException(
                origin::kFetchRuleExpressions, origin::fetcher_line::kNary,
                "An n-ary expression needs at least two operands", oqa::eInvalidState);
        }
        Node& stored = m_image.m_nodes[index];
        stored.a = static_cast<std::uint32_t>(m_image.m_operands.size());
        stored.extra = count;
        m_image.m_operands.insert(m_image.m_operands.end(), m_scratchOperands.begin() + base,
                                  m_scratchOperands.end());
        m_scratchOperands.resize(base);
    }

    // The list's entry and table; the node gets the entry's index and the table's place
    // and size, so that a probe reads the entry only when a slot's tag matches.
    void ReadList(Node& node) {
        const std::uint32_t listOffset = m_cursor.Position();
        const std::uint32_t count = m_cursor.ReadUInt32();
        // Every string takes at least its two length bytes.
        if (count > (m_cursor.FileSize() - m_cursor.Position()) / 2)
            m_cursor.Corrupted("string list longer than the file", listOffset);
        ListEntry list;
        list.bytesStart = static_cast<std::uint32_t>(m_image.m_bytes.size());
        list.firstMember = static_cast<std::uint32_t>(m_image.m_memberEnds.size());
        list.memberCount = count;
        ReadMembers(list);
        m_image.m_memberCount += count;
        const auto firstSlot = static_cast<std::uint32_t>(
            list.Narrow() ? m_image.m_narrowSlots.size() : m_image.m_slots.size());
        node.extra = static_cast<std::uint16_t>(firstSlot);
        node.operation = static_cast<std::uint16_t>(firstSlot >> 16);
        const std::uint32_t slotMask = list.Narrow()
                                           ? BuildTable<std::uint16_t>(list, m_image.m_narrowSlots)
                                           : BuildTable<std::uint32_t>(list, m_image.m_slots);
        node.flags = static_cast<std::uint8_t>(
            std::countr_one(slotMask) | (list.Tagged() ? kTaggedTable : 0) |
            (list.Narrow() ? kNarrowTable : 0) | (list.Digests() ? kDigestTable : 0));
        node.a = static_cast<std::uint32_t>(m_image.m_lists.size());
        m_image.m_lists.push_back(list);
    }

    // The members of `list`, kept as digests while every one so far is the same even number
    // of lowercase hex digits, as text from the first that is not (the digests read until
    // then spelled out again): a list with any other member stays text, so that its members
    // are handed back exactly as stored.
    void ReadMembers(ListEntry& list) {
        std::uint32_t i = 0;
        std::uint32_t width = 0;
        bool digests = list.memberCount > 0;
        for (; i < list.memberCount; ++i) {
            if (i == 1 && (i = ReadDigestRun(list, width)) == list.memberCount)
                break;
            const std::uint16_t length = m_cursor.ReadUInt16();
            const std::string_view member = m_cursor.ReadBytes(length);
            if (i == 0)
                width = length / 2;
            if (length == 0 || length != 2 * width || !AppendDigest(member, width)) {
                SpellOutDigests(list, i, width);
                AppendMember(member);
                ++i;
                digests = false;
                break;
            }
        }
        if (digests) {
            list.firstMember = kDigestList | width;
            return;
        }
        for (; i < list.memberCount; ++i) {
            const std::uint16_t length = m_cursor.ReadUInt16();
            AppendMember(m_cursor.ReadBytes(length));
        }
    }

    // The members of `list` from the second on while each is, like the first, the digits of
    // a digest of `width` bytes, into room made for all of them at once, each read in one
    // check; returns the index of the first member not read. It stops where a member is
    // no such digest or where the file or the budget does not hold one, and leaves that
    // member to be read on its own, as every member once was.
    std::uint32_t ReadDigestRun(const ListEntry& list, std::uint32_t width) {
        const std::uint32_t stride = 2 + 2 * width;
        const std::uint64_t rest = list.memberCount - 1;
        // Room only for digests the file can hold.
        if (rest * stride > m_cursor.FileSize() - m_cursor.Position())
            return 1;
        const std::size_t at = m_image.m_bytes.size();
        m_image.m_bytes.resize(at + rest * width);
        char* out = m_image.m_bytes.data() + at;
        std::uint32_t i = 1;
        for (; i < list.memberCount; ++i, out += width) {
            const std::uint8_t* p = m_cursor.PeekWhole(stride);
            if (!p || LoadUInt16(p) != 2 * width ||
                !HexToDigest({reinterpret_cast<const char*>(p) + 2, 2 * width}, out))
                break;
            m_cursor.Advance(stride);
        }
        m_image.m_bytes.resize(at + std::size_t{i - 1} * width);
        return i;
    }

    void AppendMember(std::string_view text) {
        AppendValue(text);
        m_image.m_memberEnds.push_back(static_cast<std::uint32_t>(m_image.m_bytes.size()));
    }

    // Appends the `width` bytes that `text` spells, or false (appending nothing).
    bool AppendDigest(std::string_view text, std::uint32_t width) {
        const std::size_t at = m_image.m_bytes.size();
        m_image.m_bytes.resize(at + width);
        if (HexToDigest(text, m_image.m_bytes.data() + at))
            return true;
        m_image.m_bytes.resize(at);
        return false;
    }

    // The first `count` members of `list`, read as digests, back as their texts.
    void SpellOutDigests(const ListEntry& list, std::uint32_t count, std::uint32_t width) {
        m_scratchDigests.assign(m_image.m_bytes.data() + list.bytesStart,
                                std::size_t{count} * width);
        m_image.m_bytes.resize(list.bytesStart);
        for (std::uint32_t j = 0; j < count; ++j) {
            m_scratchCanonical.clear();
            AppendHex(std::string_view(m_scratchDigests).substr(std::size_t{j} * width, width),
                      m_scratchCanonical);
            m_image.m_bytes.append(m_scratchCanonical);
            m_image.m_memberEnds.push_back(static_cast<std::uint32_t>(m_image.m_bytes.size()));
        }
    }

    // Open addressing with linear probing, less than two thirds full (the slots' tags keep
    // the longer probes of a text that is no member from reading members).
    // Appends the table of `list` to `table` (Slots() or NarrowSlots()); returns its slot
    // count less one.
    template <class Slot>
    std::uint32_t BuildTable(const ListEntry& list, ImageArray<Slot>& table) {
        const std::uint64_t members = list.memberCount;
        const std::uint64_t wanted = std::max<std::uint64_t>(2, members + members / 2 + 1);
        const std::uint64_t size = std::bit_ceil(wanted);
        const auto slotMask = static_cast<std::uint32_t>(size - 1);
        const std::size_t firstSlot = table.size();
        table.resize(firstSlot + size, 0);
        Slot* slots = table.data() + firstSlot;
        const std::uint64_t* const hashes = HashMembers(list);
        constexpr bool narrow = sizeof(Slot) == sizeof(std::uint16_t);
        const bool tagged = list.Tagged();
        const std::uint32_t indexMask =
            narrow ? 0xFF : (tagged ? kTaggedListLimit - 1 : ~std::uint32_t{0});
        for (std::uint32_t i = 0; i < list.memberCount; ++i) {
            const std::uint64_t hash = hashes[i];
            const std::uint32_t tag = narrow ? NarrowSlotTag(hash) : (tagged ? SlotTag(hash) : 0);
            for (std::uint64_t at = hash;; ++at) {
                Slot& slot = slots[at & slotMask];
                if (slot == 0) {
                    slot = static_cast<Slot>((i + 1) | tag);
                    break;
                }
                const std::uint32_t other = (slot & indexMask) - 1;
                if (hashes[other] == hash &&
                    m_image.MemberBytes(list, other) == m_image.MemberBytes(list, i))
                    break;
            }
        }
        return slotMask;
    }

    // The hashes of the members of `list`, so that a probe compares bytes only on equal
    // hashes; all found before any is placed, so that they are computed side by side.
    const std::uint64_t* HashMembers(const ListEntry& list) {
        if (m_scratchHashes.size() < list.memberCount)
            m_scratchHashes.resize(list.memberCount);
        std::uint64_t* hashes = m_scratchHashes.data();
        if (list.Digests()) {
            const std::size_t width = list.DigestWidth();
            const char* digest = m_image.m_bytes.data() + list.bytesStart;
            for (std::uint32_t i = 0; i < list.memberCount; ++i, digest += width)
                hashes[i] = HashBytes({digest, width});
        } else {
            for (std::uint32_t i = 0; i < list.memberCount; ++i)
                hashes[i] = HashBytes(m_image.MemberBytes(list, i));
        }
        return hashes;
    }

    // Room for what a file of `size` bytes usually holds, so that the arrays rarely move
    // while they fill. Reserved pages that stay untouched cost no memory.
    void Reserve(std::size_t size) {
        ReserveRoom(m_image.m_categories, size / 64);
        ReserveRoom(m_image.m_ruleSpans, size / 64);
        ReserveRoom(m_image.m_rules, size / 32);
        ReserveRoom(m_image.m_nodes, size / 12);
        ReserveRoom(m_image.m_operands, size / 32);
        ReserveRoom(m_image.m_versions, size / 128);
        ReserveRoom(m_image.m_lists, size / 64);
        ReserveRoom(m_image.m_memberEnds, size / 16);
        ReserveRoom(m_image.m_slots, size / 64);
        ReserveRoom(m_image.m_narrowSlots, size / 4);
        ReserveRoom(m_image.m_categoryIds, size / 256);
        ReserveRoom(m_image.m_childIds, size / 64);
        ReserveRoom(m_image.m_bytes, size / 4 * 3);
        ReserveRoom(m_image.m_wide, size / 64);
        ReserveRoom(m_image.m_text, size / 8);
    }

    // Room for `count` elements where that is a block of its own (mapped: its untouched
    // pages cost nothing); a quarter of it where it comes from the heap, which a file of
    // the usual make fills or nearly, so that an image takes few more heap pages than it
    // uses: a heap that grows by a whole image's reserves each time one is built gives
    // them back to the system when the one before goes, and the next image faults them in
    // afresh (hundreds of page faults per image of 10k categories, where a heap of the
    // right size is reused). An array that outgrows it moves once or twice while small.
    template <class Array>
    static void ReserveRoom(Array& array, std::size_t count) {
        const std::size_t bytes = count * sizeof(typename Array::value_type);
        array.reserve(bytes >= storage::kLargeBlock ? count : count / 4);
    }

    // Gives back the reserved room that the file did not fill.
    void Trim() noexcept {
        storage::TrimToSize(m_image.m_categories);
        storage::TrimToSize(m_image.m_ruleSpans);
        storage::TrimToSize(m_image.m_rules);
        storage::TrimToSize(m_image.m_nodes);
        storage::TrimToSize(m_image.m_operands);
        storage::TrimToSize(m_image.m_wideCodes);
        storage::TrimToSize(m_image.m_versions);
        storage::TrimToSize(m_image.m_lists);
        storage::TrimToSize(m_image.m_memberEnds);
        storage::TrimToSize(m_image.m_slots);
        storage::TrimToSize(m_image.m_narrowSlots);
        storage::TrimToSize(m_image.m_categoryIds);
        storage::TrimToSize(m_image.m_childIds);
        storage::TrimToSize(m_image.m_bytes);
        storage::TrimToSize(m_image.m_text);
    }

    Cursor m_cursor;
    CategoryImage m_image;
    std::size_t m_depth = 0;
    // An open-addressed set of the string operations' distinct values (empty slots have
    // length 0), at most half full, in fresh memory that reads as zeros (see below).
    storage::AnonymousMemory m_sharedValues;
    std::size_t m_sharedSlotCount = 0;
    std::size_t m_sharedCount = 0;
    // The values read and not yet looked up, oldest first from m_firstPending.
    struct PendingValue {
        std::uint32_t node;
        std::uint32_t fileOffset;
        std::uint64_t hash;
    };
    std::array<PendingValue, kShareAhead> m_pending{};
    std::size_t m_firstPending = 0;
    std::size_t m_pendingCount = 0;
    std::vector<std::uint32_t> m_scratchOperands;
    std::vector<std::uint64_t> m_scratchHashes;
    std::u16string m_scratchText;
    std::string m_scratchCanonical;
    std::string m_scratchDigests;
};

CategoryImage DecodeCategoryImage(std::span<const std::uint8_t> file, oqa::ITracer* tracer) {
    return ImageBuilder(file, tracer).Build();
}

}  // namespace fc::image

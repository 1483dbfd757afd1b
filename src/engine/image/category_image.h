#pragma once
// The compiled image of a cache file: every category, rule and expression node of the file
// in a handful of flat arrays, decoded once, matched many times.
//
// What it holds: categories (in file order) with their id, the UTF-8 bytes of name and
// description, a range of rules (inclusion rules, then exclusion rules) and a range of
// child ids; rules as (weight, root node); expression nodes in pre-order (a logical node's
// first operand is the next node); the case-folded values of string operations and
// In-lists as UTF-8 in one byte buffer (see Bytes); In-lists as their members (lists of
// hex digests as the bytes they spell) plus an open-addressed hash table per list; version values
// (their texts as UTF-16, which their ordering compares); category ids of category expressions; the
// operand lists of n-ary nodes.
//
// Values are stored in one canonical form, the UTF-8 of their UTF-16 units with each
// surrogate pair as one code point and any other surrogate unit encoded on its own, the
// form the evaluator gives the record's texts: equal texts have equal bytes and a valid
// text occurs in another exactly where its bytes do.
//
// How data flows: DecodeCategoryImage validates the bytes of a whole cache file (the same
// checks, codes and traces as reading the file through the factories) and builds the
// image; the category tree links it, the evaluator (image_evaluator.h) matches records
// against it, and image_expressions.h turns a rule back into expression objects when a
// caller wants objects.
//
// What it must never do: change after decoding (it is shared by every thread and every
// object handed out), refer to the bytes it was decoded from, or trust an offset it has
// not checked.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cache/cache_format.h"
#include "fc/category.h"
#include "oqa/tracer.h"
#include "platform/large_block_allocator.h"

namespace fc::image {

// A run of a buffer: units of the value buffer, or bytes of the text buffer.
struct Run {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// Node flags. String operation: kValueHasLoneSurrogate. In/NotIn-list: the base-2
// logarithm of the table's slot count (TableSizeLog), plus kTaggedTable when its slots
// carry tags, kNarrowTable when they are 16-bit ones in NarrowSlots() (only with tags) and
// kDigestTable when the list keeps its members as digests.
inline constexpr std::uint8_t kValueHasLoneSurrogate = 1;
inline constexpr std::uint8_t kTaggedTable = 0x80;
inline constexpr std::uint8_t kDigestTable = 0x40;  // the list keeps digests (ListEntry)
inline constexpr std::uint8_t kNarrowTable = 0x20;
inline constexpr std::uint8_t kTableSizeBits = 0x3F;
// A tagged table has fewer than 2^25 slots: its size needs 5 bits, leaving kNarrowTable.
inline constexpr std::uint8_t kTaggedTableSizeBits = 0x1F;

inline unsigned TableSizeLog(std::uint8_t flags) noexcept {
    return flags & ((flags & kTaggedTable) ? kTaggedTableSizeBits : kTableSizeBits);
}

// An operation code or field id that does not fit a node's 16 bits: the node holds this
// instead and the code stands in a table of the image beside the nodes (see
// CategoryImage::Operation and Field; a file may store any code, the matcher
// refuses unknown ones when it meets them, and objects hand them back as stored). Every
// code the matcher knows is below it.
inline constexpr std::uint16_t kWideCode = 0xFFFF;

// One expression node, 12 bytes. `kind` is the cache file's tag.
struct Node {
    detail::CacheTag kind = detail::CacheTag::FileFlag;
    // String operation: kValueHasLoneSurrogate when the value holds a surrogate unit that
    // is not part of a pair (only a hand-made file can store one).
    std::uint8_t flags = 0;
    // String operation: the value's length in bytes (the canonical form is never longer
    // than the stored one, at most 65535). AndN, OrN: the operand count.
    // In/NotIn-list: the low 16 bits of the first slot of the list's table (FirstSlot).
    std::uint16_t extra = 0;
    // And, Or: the right operand's node (the left one is the next node).
    // String operation: the value's offset in Bytes().
    // Version operation: index into Versions(). Category: index into CategoryIds().
    // In/NotIn-list: index into Lists(). Number operation: the value.
    // AndN, OrN: index of the first operand in Operands().
    std::uint32_t a = 0;
    // String, version and number operations: the operation code, or kWideCode (see
    // CategoryImage::Operation). In/NotIn-list: the high 16 bits of the first slot.
    std::uint16_t operation = 0;
    // The field id (In/NotIn-list and string operations: below 14), or kWideCode (see
    // CategoryImage::Field).
    std::uint16_t field = 0;

    // In/NotIn-list: the first slot of the list's table (see flags for its size).
    std::uint32_t FirstSlot() const noexcept { return extra | (std::uint32_t{operation} << 16); }
};

static_assert(sizeof(Node) == 12);

// The codes of a node that holds kWideCode.
struct WideCodes {
    std::uint32_t node = 0;
    std::uint32_t operation = 0;
    std::uint32_t field = 0;
};

struct VersionEntry {
    std::array<std::uint32_t, 4> components{};
    Run tail;  // units of the wide buffer
    Run text;
};

// An In-list. Members: memberCount texts in stored order (duplicates kept), kept one of two
// ways (see Member):
// - as text: one after another in Bytes() from bytesStart, member i ending at
//   MemberEnds()[firstMember + i];
// - as digests, when every member is the same even number of lowercase hex digits (a list
//   of file hashes, as writers fold them): each member as the bytes its digits spell, width
//   bytes each, one after another from bytesStart; firstMember is then kDigestList | width.
//   A digest takes half the room of its text and needs no end.
// The hash table (its first slot and size are in the list's node): slots each 0 (empty) or
// a distinct member as 1 + its index in the list, with, in a list of fewer than
// kTaggedListLimit members, the top 8 bits of its hash in the slot's top 8 bits (so that
// most probes of a text that is no member never read a member). A list of fewer than
// kNarrowListLimit members has 16-bit slots (tag, then 1 + index) in NarrowSlots(), the
// others 32-bit ones in Slots(). The hash is HashBytes of the member as kept
// (MemberBytes): of its text or of its digest.
inline constexpr std::uint32_t kTaggedListLimit = 1u << 24;
inline constexpr std::uint32_t kNarrowListLimit = 1u << 8;
inline constexpr std::uint32_t kDigestList = 1u << 31;

inline std::uint32_t SlotTag(std::uint64_t hash) noexcept {
    return static_cast<std::uint32_t>(hash >> 56) << 24;
}
inline std::uint16_t NarrowSlotTag(std::uint64_t hash) noexcept {
    return static_cast<std::uint16_t>((hash >> 56) << 8);
}

struct ListEntry {
    std::uint32_t bytesStart = 0;
    std::uint32_t firstMember = 0;
    std::uint32_t memberCount = 0;

    bool Tagged() const noexcept { return memberCount < kTaggedListLimit; }
    bool Narrow() const noexcept { return memberCount < kNarrowListLimit; }
    bool Digests() const noexcept { return (firstMember & kDigestList) != 0; }
    // Bytes of each member of a digest list.
    std::uint32_t DigestWidth() const noexcept { return firstMember & ~kDigestList; }
};

// The bytes that the even-length lowercase hex text `text` spells into `out` (which has
// room for half its length); false, with `out` unspecified, for any other text.
bool HexToDigest(std::string_view text, char* out) noexcept;
// Appends the lowercase hex digits of `digest` to `out`.
void AppendHex(std::string_view digest, std::string& out);

struct Rule {
    std::uint32_t weight = 0;  // the stored bits of the signed weight; compare unsigned
    std::uint32_t root = 0;    // node index
};

// What a category is found by and shows; its rules are in RuleSpans(), apart, so that
// matching streams through 12 bytes a category.
struct Category {
    CategoryId id;
    // The UTF-8 bytes of the name in Text() from textOffset, those of the description right
    // after them.
    std::uint32_t textOffset = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t descriptionLength = 0;
    std::uint32_t firstChildId = 0;  // into ChildIds()
    std::uint32_t childCount = 0;

    Run Name() const noexcept { return {textOffset, nameLength}; }
    Run Description() const noexcept { return {textOffset + nameLength, descriptionLength}; }
};

static_assert(sizeof(Category) == 32);

// The rules of the category of the same index: ruleCount inclusion rules from firstRule,
// then exclusionCount exclusion rules.
struct RuleSpan {
    std::uint32_t firstRule = 0;
    std::uint32_t ruleCount = 0;
    std::uint32_t exclusionCount = 0;
};

// The image's arrays: filled once by the decoder, in memory of their own from 4 MiB on.
template <class T>
using ImageArray = std::vector<T, storage::LargeBlockAllocator<T>>;
using ImageBytes =
    std::basic_string<char, std::char_traits<char>, storage::LargeBlockAllocator<char>>;

class CategoryImage {
public:
    std::span<const Category> Categories() const noexcept { return m_categories; }
    std::span<const Rule> Rules() const noexcept { return m_rules; }
    std::span<const Node> Nodes() const noexcept { return m_nodes; }
    std::span<const std::uint32_t> Operands() const noexcept { return m_operands; }
    // The operation code and field id of the string, version or number operation at node
    // `index`, as stored.
    std::uint32_t Operation(std::uint32_t index) const noexcept {
        const std::uint16_t narrow = m_nodes[index].operation;
        return narrow == kWideCode ? WideCodesOf(index).operation : narrow;
    }
    std::uint32_t Field(std::uint32_t index) const noexcept {
        const std::uint16_t narrow = m_nodes[index].field;
        return narrow == kWideCode ? WideCodesOf(index).field : narrow;
    }
    std::span<const VersionEntry> Versions() const noexcept { return m_versions; }
    std::span<const ListEntry> Lists() const noexcept { return m_lists; }
    // The ends of the members of text lists (see ListEntry).
    std::span<const std::uint32_t> MemberEnds() const noexcept { return m_memberEnds; }
    // The members of all lists together.
    std::size_t MemberCount() const noexcept { return m_memberCount; }
    // Member `i` of `list` as kept: its text, or its digest in a digest list.
    std::string_view MemberBytes(const ListEntry& list, std::uint32_t i) const noexcept {
        if (list.Digests()) {
            const std::uint32_t width = list.DigestWidth();
            return {m_bytes.data() + list.bytesStart + std::size_t{i} * width, width};
        }
        const std::uint32_t* ends = m_memberEnds.data() + list.firstMember;
        const std::uint32_t begin = i == 0 ? list.bytesStart : ends[i - 1];
        return {m_bytes.data() + begin, ends[i] - begin};
    }
    // The text of member `i` of `list` in the canonical form: in Bytes(), or, in a digest
    // list, spelled into `scratch` (which the view then refers to).
    std::string_view Member(const ListEntry& list, std::uint32_t i, std::string& scratch) const {
        const std::string_view bytes = MemberBytes(list, i);
        if (!list.Digests())
            return bytes;
        scratch.clear();
        AppendHex(bytes, scratch);
        return scratch;
    }
    // TextKeyHash of the text of member `i` of `list` (what a record's text equal to it
    // hashes to): of a digest list, the hash of the bytes as kept.
    std::uint64_t MemberKeyHash(const ListEntry& list, std::uint32_t i) const;
    std::span<const std::uint32_t> Slots() const noexcept { return m_slots; }
    std::span<const std::uint16_t> NarrowSlots() const noexcept { return m_narrowSlots; }
    std::span<const CategoryId> CategoryIds() const noexcept { return m_categoryIds; }
    std::span<const CategoryId> ChildIds() const noexcept { return m_childIds; }

    std::span<const RuleSpan> RuleSpans() const noexcept { return m_ruleSpans; }
    // `category` must be one of Categories().
    std::span<const Rule> InclusionRules(const Category& category) const noexcept {
        const RuleSpan& span = SpanOf(category);
        return {m_rules.data() + span.firstRule, span.ruleCount};
    }
    std::span<const Rule> ExclusionRules(const Category& category) const noexcept {
        const RuleSpan& span = SpanOf(category);
        return {m_rules.data() + span.firstRule + span.ruleCount, span.exclusionCount};
    }
    std::span<const CategoryId> ChildIdsOf(const Category& category) const noexcept {
        return {m_childIds.data() + category.firstChildId, category.childCount};
    }

    // A value of a string operation or In-list member, in the canonical form.
    std::string_view Bytes(Run run) const noexcept {
        return {m_bytes.data() + run.offset, run.length};
    }
    // A text of a version value.
    std::u16string_view Wide(Run run) const noexcept {
        return {m_wide.data() + run.offset, run.length};
    }
    std::string_view Text(Run run) const noexcept {
        return {m_text.data() + run.offset, run.length};
    }

    // Bytes in use by the image's arrays (reserved room that was never filled is left out:
    // untouched pages cost no memory).
    std::size_t UsedBytes() const noexcept {
        return m_categories.size() * sizeof(Category) + m_rules.size() * sizeof(Rule) +
               m_nodes.size() * sizeof(Node) + m_wideCodes.size() * sizeof(WideCodes) +
               m_operands.size() * sizeof(std::uint32_t) +
               m_versions.size() * sizeof(VersionEntry) + m_lists.size() * sizeof(ListEntry) +
               m_ruleSpans.size() * sizeof(RuleSpan) +
               (m_memberEnds.size() + m_slots.size()) * sizeof(std::uint32_t) +
               m_narrowSlots.size() * sizeof(std::uint16_t) +
               (m_categoryIds.size() + m_childIds.size()) * sizeof(CategoryId) + m_bytes.size() +
               m_wide.size() * sizeof(char16_t) + m_text.size();
    }

private:
    friend class ImageBuilder;

    // `index` holds kWideCode in its operation or field.
    const WideCodes& WideCodesOf(std::uint32_t index) const noexcept {
        return *std::lower_bound(
            m_wideCodes.begin(), m_wideCodes.end(), index,
            [](const WideCodes& codes, std::uint32_t node) { return codes.node < node; });
    }

    const RuleSpan& SpanOf(const Category& category) const noexcept {
        return m_ruleSpans[static_cast<std::size_t>(&category - m_categories.data())];
    }

    ImageArray<Category> m_categories;
    ImageArray<RuleSpan> m_ruleSpans;
    ImageArray<Rule> m_rules;
    ImageArray<Node> m_nodes;
    ImageArray<std::uint32_t> m_operands;
    ImageArray<WideCodes> m_wideCodes;
    ImageArray<VersionEntry> m_versions;
    ImageArray<ListEntry> m_lists;
    ImageArray<std::uint32_t> m_memberEnds;
    std::size_t m_memberCount = 0;
    ImageArray<std::uint32_t> m_slots;
    ImageArray<std::uint16_t> m_narrowSlots;
    ImageArray<CategoryId> m_categoryIds;
    ImageArray<CategoryId> m_childIds;
    ImageBytes m_bytes;
    std::u16string m_wide;
    ImageBytes m_text;
};

// Decodes the category list of a whole cache file (`file` holds every byte of it, header
// included; offsets in it are absolute). Refusals, all thrown: a read outside the file, a
// link that does not point forward, bytes read twice (records that overlap or repeat), a
// string field id above 13, nesting deeper than oqa::kMaxExpressionDepth and lists longer
// than the file are 0x80000069 with a level-300 trace "Cache file is corrupted: ..."; an
// unknown tag is 0x8000005D (traced); an n-ary node of fewer than two operands is
// 0x8000006A; text that is not UTF-8 is 0x80000046. `tracer` may be null.
CategoryImage DecodeCategoryImage(std::span<const std::uint8_t> file, oqa::ITracer* tracer);

// The hash of a value's bytes that the In-list tables use.
std::uint64_t HashBytes(std::string_view bytes) noexcept;

// The hash of a canonical text by which lookups find it: a text of an even number of
// lowercase hex digits (a file hash, as values are folded) hashes as the bytes it spells,
// which is how digest lists keep their members, so that neither side spells or packs
// digits for a lookup; any other text hashes as its own bytes.
std::uint64_t TextKeyHash(std::string_view text);

// Appends the canonical form of `text` to `out`; true when `text` holds a surrogate unit
// that is not part of a pair.
bool AppendCanonical(std::u16string_view text, std::string& out);

}  // namespace fc::image

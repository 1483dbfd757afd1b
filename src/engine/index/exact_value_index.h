#pragma once
// An index over the exact-value tests of a compiled image, so that a match evaluates only
// the rules that can hold for the record instead of every rule of the tree.
//
// What it holds: for each rule (inclusion and exclusion rules alike) one key set, the
// values of tests that must pass for the rule to hold, reached from the rule's root
// through And and AndN only: an Equal on a text field, an In-list of a text field, an
// Equal on a number field, a BeginsWith (the text's prefix), an EndsWith (its suffix), a
// Like (the literal text before its first wildcard as a prefix, else the literal text
// after its last one as a suffix; without wildcards an Equal), a FlagSetAll (its mask,
// found for every record value that holds all of the mask's bits), a FlagSetAny (each bit
// of its mask as such a mask), a Greater, GreaterOrEqual, Less or LessOrEqual on a version
// (the bound, found for every record version that passes it). An Or or OrN whose every
// operand has a key set gives the union of them (this is how a list of numbers arrives).
// Of several candidates the cheapest wins: the field's expected selectivity times the
// number of values, exact values before prefixes before suffixes (hashes before names
// before vendors before formats, then flag masks and version bounds, lower bounds before
// upper ones). The rule is posted under every value of its key set:
// one open-addressed table of (key field, value) keys, each with an ascending run of rule
// indexes in one postings array. Rules without a key set, and every rule of a category
// holding a test that could fail to evaluate (an unknown operation code or version field,
// which only a hand-made file holds), are on the always-evaluate list, so such a category
// is evaluated in full exactly as the plain walk would.
//
// Values are not copied: a key refers to the image's value bytes, which are the folded,
// canonical form the evaluator compares (a prefix or suffix key to the start or the end of
// them); a text is found under a key exactly when the test would compare its bytes equal.
// Values holding a lone surrogate, which the evaluator compares in UTF-16, are not keys.
//
// How data flows: Build walks the image's rules once (each rule's nodes back to front,
// operands before their node) and files each chosen value in the table as it goes; the
// rules filed under a value that many rules share are walked again, each value now weighed
// by the rules filed under it, and may move; then the (key, rule) pairs are scattered
// into the postings. At match time a caller looks up each indexed field of the record once
// (and once per distinct prefix or suffix length, flag mask the value holds or version
// bound it passes), and evaluates the union of the runs found and the always-list, in rule
// order (category_evaluation.h).
//
// What it must never do: change after Build (it is read by every thread), outlive the
// image it was built from, or leave out a rule that could hold.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/image/category_image.h"

namespace fc::index {

// Key fields: the text fields' exact values, the number fields, the text fields'
// prefixes, the text fields' suffixes, the number fields' flag masks, the version fields'
// bounds.
inline constexpr std::uint32_t kNumberKeyBase = string_field::Count;
inline constexpr std::uint32_t kPrefixKeyBase = kNumberKeyBase + number_field::Count;
inline constexpr std::uint32_t kSuffixKeyBase = kPrefixKeyBase + string_field::Count;
inline constexpr std::uint32_t kFlagKeyBase = kSuffixKeyBase + string_field::Count;
inline constexpr std::uint32_t kVersionKeyBase = kFlagKeyBase + number_field::Count;
inline constexpr std::uint32_t kKeyFieldCount = kVersionKeyBase + version_field::Count;
static_assert(kKeyFieldCount <= 64);

// The record's value of a number field as the index keys it (every id from 3 on is the
// domain, as the record reads it).
constexpr std::uint32_t NumberKeyField(std::uint32_t field) noexcept {
    return kNumberKeyBase + (field < number_field::Domain ? field : number_field::Domain);
}
constexpr std::uint32_t FlagKeyField(std::uint32_t field) noexcept {
    return kFlagKeyBase + (field < number_field::Domain ? field : number_field::Domain);
}
// Whether a key field's values are numbers: number fields, flag masks, and version
// bounds (whose value is the node of the first test with that bound, found by content).
constexpr bool IsNumberKeyField(std::uint32_t keyField) noexcept {
    return (keyField >= kNumberKeyBase && keyField < kPrefixKeyBase) || keyField >= kFlagKeyBase;
}

class ExactValueIndex {
public:
    // Empty: it finds no rule and lists none to evaluate; a place holder until Build.
    ExactValueIndex() = default;

    static ExactValueIndex Build(const image::CategoryImage& image);

    // Bit k: some key is on key field k.
    std::uint64_t KeyFields() const noexcept { return m_keyFields; }

    // The rules posted under the bytes `value` of key field `keyField` (a text field, its
    // prefix or its suffix field; `valueHash` is image::HashBytes of the bytes), ascending.
    std::span<const std::uint32_t> Lookup(std::uint32_t keyField, std::string_view value,
                                          std::uint64_t valueHash) const noexcept;
    // The rules posted under the number `value` of a number or flag key field, ascending.
    std::span<const std::uint32_t> LookupNumber(std::uint32_t keyField,
                                                std::uint32_t value) const noexcept;
    // What to probe a prefix, suffix, flag or version key field with: the distinct lengths
    // of its prefix or suffix keys, its distinct flag masks (ascending), or its keys (for
    // version bounds: see BoundNode and Postings).
    std::span<const std::uint32_t> Probes(std::uint32_t keyField) const noexcept;
    // A version-bound key's test node, and the rules posted under a key, ascending.
    std::uint32_t BoundNode(std::uint32_t key) const noexcept { return m_keys[key].value; }
    std::span<const std::uint32_t> Postings(std::uint32_t key) const noexcept {
        return {m_postings.data() + m_keys[key].firstPosting,
                m_keys[key + 1].firstPosting - m_keys[key].firstPosting};
    }

    // Rules to evaluate whatever the record holds, ascending.
    std::span<const std::uint32_t> Always() const noexcept { return m_always; }
    // The category of each rule of the image.
    std::uint32_t CategoryOf(std::uint32_t rule) const noexcept { return m_ruleCategory[rule]; }

    std::size_t KeyCount() const noexcept { return m_keys.empty() ? 0 : m_keys.size() - 1; }
    // Bytes in use by the index's arrays.
    std::size_t UsedBytes() const noexcept;

    // One distinct (key field, value) key, 16 bytes.
    struct Key {
        std::uint32_t hash = 0;
        std::uint32_t value = 0;   // text: offset in the image's bytes; number: the number
        std::uint16_t length = 0;  // text: length in bytes
        std::uint16_t field = 0;   // key field
        std::uint32_t firstPosting = 0;
    };

private:
    friend class IndexBuilder;

    std::span<const std::uint32_t> Find(std::uint32_t keyField, std::uint32_t hash,
                                        std::string_view text, std::uint32_t number) const noexcept;

    const image::CategoryImage* m_image = nullptr;
    std::vector<Key> m_keys;  // one more at the end, whose firstPosting ends the last run
    std::vector<std::uint32_t> m_slots;  // 0 empty, else 1 + key index; a power of two
    std::vector<std::uint32_t> m_postings;
    std::vector<std::uint32_t> m_always;
    std::vector<std::uint32_t> m_ruleCategory;
    std::vector<std::uint32_t> m_probes;
    std::array<image::Run, kKeyFieldCount - kPrefixKeyBase> m_probeRuns{};  // from kPrefixKeyBase
    std::uint64_t m_keyFields = 0;
};

}  // namespace fc::index

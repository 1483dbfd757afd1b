#pragma once
// An index over the exact-value tests of a compiled image, so that a match evaluates only
// the rules that can hold for the record instead of every rule of the tree.
//
// What it holds: for each rule (inclusion and exclusion rules alike) one key set, the
// values of tests that must pass for the rule to hold, reached from the rule's root
// through And and AndN only: an Equal on a text field, an In-list of a text field, an
// Equal on a number field, a BeginsWith (the text's prefix), an EndsWith (its suffix), a
// Like (the literal text before its first wildcard as a prefix, the literal text after its
// last one as a suffix, or a 4-byte piece of its literal text between wildcards; without
// wildcards an Equal), a Contains (a 4-byte piece of its value), a FlagSetAll (its mask,
// found for every record value that holds all of the mask's bits), a FlagSetAny (each bit
// of its mask as such a mask), a Greater, GreaterOrEqual, Less or LessOrEqual on a version
// (the bound, found for every record version that passes it), or a lower and an upper
// bound of one version field under one And (the range, found for every version inside
// it). An Or or OrN whose every operand has a key set gives the union of them (this is
// how a list of numbers arrives).
// Of several candidates the cheapest wins: the field's expected selectivity times the
// number of values, exact values before prefixes before suffixes before pieces (hashes
// before names before vendors before formats, then flag masks and version ranges and
// bounds, upper bounds last: a file without a version passes all of them); of a text's
// pieces the one fewest of the tests walked before it hold (all of them when the rule
// chooses again). The rule is posted under every value of its key set. Rules without a
// key set, and every rule of a category holding a test that could fail to evaluate (an
// unknown operation code or version field, which only a hand-made file holds), are on
// the always-evaluate list, so such a category is evaluated in full exactly as the plain
// walk would.
//
// Keys are 64-bit hashes of (key field, value): the hash of a text value is image::TextKeyHash
// of its canonical bytes (the form the evaluator compares; a hex digest's bytes, as digest
// lists keep them; a prefix or suffix key hashes the start or the end of the text with
// image::HashBytes). Two values whose hashes collide share a key, so a lookup may find
// rules of the other value as well: the index only ever finds too many candidates, never too few,
// and evaluation decides. Values holding a lone surrogate, which the evaluator compares in UTF-16,
// are not keys.
//
// Besides its key set, a rule filed under a value that many rules share (a common hash or
// file name) keeps up to three checks (RuleCheck): other tests it cannot hold without, in
// a form that the record alone answers (a hash's low bits, a list's bits, a number or
// short version test), so that such a candidate is mostly refused without reading the
// image.
//
// How data flows: Build walks the image's rules once (each rule's nodes back to front,
// operands before their node) and appends the chosen (key hash, rule) pairs to one array,
// counting them per bucket (the top bits of the hash); the rules filed under a bucket that
// many rules share choose again, each value now weighed by the rules in its bucket (a rule
// of one test or an And of tests weighs its tests from the cheapest unweighed one on, until
// no other can win; one of a single exact test, which has no other choice, does not choose
// again), and may move, a rule that keeps its keys keeping its place; then the pairs are
// scattered by bucket (count, then fill) and each bucket sorted into its keys, each key
// with an ascending run of rules in one postings array. At match time a caller looks up
// each indexed field of the record once (and once per distinct prefix or suffix length,
// flag mask the value holds or version bound or range it passes, and each 4-byte piece of
// a text field with pieces, most of which a small filter refuses), and evaluates, of the
// union of the runs found and the always-list, the rules whose checks pass, in rule order
// (category_evaluation.h). The tree builds its index on the first match.
//
// What it must never do: change after Build (it is read by every thread), outlive the
// image it was built from, or leave out a rule that could hold.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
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
// The text fields' pieces: 4 bytes of a Contains value or of a Like pattern's literal text,
// which every text the test holds for contains (outside KeyFields()).
inline constexpr std::uint32_t kGramKeyBase = kKeyFieldCount;
inline constexpr std::uint32_t kGramLength = 4;

inline std::uint32_t GramAt(const char* bytes) noexcept {
    std::uint32_t gram;
    std::memcpy(&gram, bytes, sizeof gram);
    return gram;
}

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

// A test a rule cannot hold without, other than the one its key came from, in a form the
// record alone can answer: a candidate rule whose check fails is not evaluated. A check
// only ever lets through too much (a hash's low bits, a list's bits), never too little.
enum class CheckKind : std::uint8_t {
    None,     // no check: passes
    Equal,    // the field's text hashes (image::TextKeyHash, low 32 bits) to value
    Prefix,   // its first `length` bytes hash to value
    Suffix,   // its last `length` bytes hash to value
    Piece,    // it contains the 4 bytes of value (GramAt)
    Members,  // value holds both MemberBits of the text's key hash (a list of members)
    Number,   // the number test `length` (its operation) with value holds on the field
    // the version bound `length` (Greater to LessOrEqual) on version field `field` holds
    // against the version (value >> 16).(value & 0xFFFF): a bound of a major and a minor
    // component alone, without a tail
    Version,
    FileFlag,  // the record's file flag is set
};

struct RuleCheck {
    CheckKind kind = CheckKind::None;
    std::uint8_t field = 0;
    std::uint16_t length = 0;
    std::uint32_t value = 0;
};
static_assert(sizeof(RuleCheck) == 8);

inline constexpr std::uint32_t kChecksPerRule = 3;

// Two bits of a 32-bit word for a text's hash: a list's word holds those of its members.
constexpr std::uint32_t MemberBits(std::uint64_t hash) noexcept {
    return (std::uint32_t{1} << ((hash >> 32) & 31)) | (std::uint32_t{1} << ((hash >> 40) & 31));
}

// A 64-bit finalizer: spreads every input bit over the whole word.
constexpr std::uint64_t MixBits(std::uint64_t h) noexcept {
    h ^= h >> 31;
    h *= 0x7FB5D329728EA185ull;
    h ^= h >> 27;
    h *= 0x81DADEF4BC2DD44Dull;
    h ^= h >> 33;
    return h;
}

class ExactValueIndex {
public:
    // Empty: it finds no rule and lists none to evaluate; a place holder until Build.
    ExactValueIndex() = default;

    static ExactValueIndex Build(const image::CategoryImage& image);

    // Bit k: some key is on key field k.
    std::uint64_t KeyFields() const noexcept { return m_keyFields; }

    // The rules posted under the value of key field `keyField` whose bytes hash to
    // `valueHash` (a text field's value: image::TextKeyHash; its prefix or suffix:
    // image::HashBytes), ascending.
    std::span<const std::uint32_t> Lookup(std::uint32_t keyField,
                                          std::uint64_t valueHash) const noexcept {
        return Find(KeyHash(keyField, valueHash));
    }
    // The rules posted under the number `value` of a number or flag key field, ascending.
    std::span<const std::uint32_t> LookupNumber(std::uint32_t keyField,
                                                std::uint32_t value) const noexcept {
        return Find(KeyHash(keyField, value));
    }
    // Bit f: some key is a piece of text field f.
    std::uint32_t GramFields() const noexcept { return m_gramFields; }
    // The rules posted under the piece `gram` (GramAt) of text field `field`, ascending.
    std::span<const std::uint32_t> LookupGram(std::uint32_t field,
                                              std::uint32_t gram) const noexcept {
        const std::uint64_t hash = KeyHash(kGramKeyBase + field, gram);
        const std::uint64_t bit = hash & m_gramFilterMask;
        if (m_gramFilter.empty() || !(m_gramFilter[bit / 64] & (std::uint64_t{1} << (bit % 64))))
            return {};
        return Find(hash);
    }

    // What to probe a prefix, suffix, flag or version key field with: the distinct lengths
    // of its prefix or suffix keys, its distinct flag masks (ascending), or its distinct
    // version bounds (see BoundNode and BoundPostings).
    std::span<const std::uint32_t> Probes(std::uint32_t keyField) const noexcept;
    // A version bound's test node (of a range: its lower bound's), a range's upper bound's
    // node or kNoBound, and the rules posted under the bound, ascending.
    static constexpr std::uint32_t kNoBound = 0xFFFFFFFF;
    std::uint32_t BoundNode(std::uint32_t bound) const noexcept { return m_bounds[bound].node; }
    std::uint32_t UpperBoundNode(std::uint32_t bound) const noexcept {
        return m_bounds[bound].upper;
    }
    std::span<const std::uint32_t> BoundPostings(std::uint32_t bound) const noexcept {
        return Find(m_bounds[bound].hash);
    }

    // Rules to evaluate whatever the record holds, ascending.
    std::span<const std::uint32_t> Always() const noexcept { return m_always; }
    // The checks of a rule (kChecksPerRule, unused ones None, or none at all), the most
    // selective first.
    std::span<const RuleCheck> Checks(std::uint32_t rule) const noexcept {
        if (m_checkWords.empty())
            return {};
        const CheckWord& word = m_checkWords[rule / 64];
        const std::uint64_t bit = std::uint64_t{1} << (rule % 64);
        if (!(word.rules & bit))
            return {};
        const std::size_t place = word.before + std::popcount(word.rules & (bit - 1));
        return {m_checks.data() + place * kChecksPerRule, kChecksPerRule};
    }
    // The category of each rule of the image.
    // The category of a rule of the image: from the category of the last marked rule at or
    // before it, forward through the image's rule spans (a few categories at most).
    std::uint32_t CategoryOf(std::uint32_t rule) const noexcept {
        std::uint32_t c = m_categoryAt[rule / kRulesPerMark];
        while (rule >= m_spans[c].firstRule + m_spans[c].ruleCount + m_spans[c].exclusionCount)
            ++c;
        return c;
    }

    std::size_t KeyCount() const noexcept { return m_keys.empty() ? 0 : m_keys.size() - 1; }
    // Bytes in use by the index's arrays.
    std::size_t UsedBytes() const noexcept;

    // The hash under which a value of a key field is filed.
    static std::uint64_t KeyHash(std::uint32_t keyField, std::uint64_t valueHash) noexcept {
        return MixBits(valueHash ^ (std::uint64_t{keyField + 1} * 0x9E3779B97F4A7C15ull));
    }

private:
    friend class IndexBuilder;

    // One distinct key: the low 32 bits of its hash (the bucket holds the top bits) and
    // the start of its run; the run ends where the next key's starts.
    struct Key {
        std::uint32_t tag = 0;
        std::uint32_t firstPosting = 0;
    };
    struct Bound {
        std::uint64_t hash = 0;
        std::uint32_t node = 0;
        std::uint32_t upper = kNoBound;
    };

    std::span<const std::uint32_t> Find(std::uint64_t hash) const noexcept {
        if (m_keys.empty())
            return {};
        const std::size_t bucket = hash >> m_bucketShift;
        const auto tag = static_cast<std::uint32_t>(hash);
        for (std::uint32_t k = m_bucketStart[bucket]; k < m_bucketStart[bucket + 1]; ++k) {
            if (m_keys[k].tag == tag)
                return {m_postings.data() + m_keys[k].firstPosting,
                        m_keys[k + 1].firstPosting - m_keys[k].firstPosting};
        }
        return {};
    }

    std::vector<std::uint32_t> m_bucketStart;  // per bucket its first key; one more at the end
    std::vector<Key> m_keys;  // by bucket; one more at the end, whose firstPosting ends the last
    std::vector<std::uint32_t> m_postings;
    std::vector<std::uint32_t> m_always;
    // The category of every kRulesPerMark-th rule, and the image's rule spans.
    static constexpr std::uint32_t kRulesPerMark = 16;
    std::vector<std::uint32_t> m_categoryAt;
    std::span<const image::RuleSpan> m_spans;
    // Of 64 rules, those with checks (bit r % 64), and how many rules before them have
    // checks: the place of a rule's checks in m_checks, in units of kChecksPerRule.
    struct CheckWord {
        std::uint64_t rules = 0;
        std::uint64_t before = 0;
    };
    std::vector<CheckWord> m_checkWords;
    std::vector<RuleCheck> m_checks;  // in rule order
    std::vector<std::uint32_t> m_probes;
    std::vector<Bound> m_bounds;
    std::array<image::Run, kKeyFieldCount - kPrefixKeyBase> m_probeRuns{};  // from kPrefixKeyBase
    std::vector<std::uint64_t> m_gramFilter;  // bit (key hash & mask) set for each piece filed
    std::uint64_t m_gramFilterMask = 0;
    std::uint64_t m_keyFields = 0;
    std::uint32_t m_gramFields = 0;
    std::uint32_t m_bucketShift = 63;
};

}  // namespace fc::index

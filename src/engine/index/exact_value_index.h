#pragma once
// An index over the exact-value tests of a compiled image, so that a match evaluates only
// the rules that can hold for the record instead of every rule of the tree.
//
// What it holds: for each rule (inclusion and exclusion rules alike) one key set, the
// values of tests that must pass for the rule to hold: an Equal on a text field, an In-list
// of a text field or an Equal on a number field, reached from the rule's root through And
// and AndN only; an Or or OrN whose every operand has a key set gives the union of them
// (this is how a list of numbers arrives). Of several candidates the cheapest by the
// field's expected selectivity times the number of values wins (hashes before names before
// vendors before formats). The rule is posted under every value of its key set: one
// open-addressed table of (field, value) keys, each with a sorted run of rule indexes in
// one postings array. Rules without a key set, and every rule of a category holding a
// test that could fail to evaluate (an unknown operation code or version field, which only
// a hand-made file holds), are on the always-evaluate list, so such a category is
// evaluated in full exactly as the plain walk would.
//
// Values are not copied: a key refers to the image's value bytes, which are the folded,
// canonical form the evaluator compares; a text is found under a key exactly when Equal or
// the In-list's membership test would accept it.
//
// How data flows: Build walks the image's rules once (each rule's nodes back to front,
// operands before their node), then fills the table and the postings in two passes over
// the emitted (key, rule) pairs. At match time a caller looks up each indexed field of the
// record once (Lookup) and evaluates the union of the runs found and the always-list, in
// rule order (category_evaluation.h).
//
// What it must never do: change after Build (it is read by every thread), outlive the
// image it was built from, or leave out a rule that could hold.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/image/category_image.h"

namespace fc::index {

// Number fields take key fields after the text fields.
inline constexpr std::uint32_t kNumberKeyBase = string_field::Count;
inline constexpr std::uint32_t kKeyFieldCount = kNumberKeyBase + number_field::Count;

// The record's value of a number field as the index keys it (every id from 3 on is the
// domain, as the record reads it).
constexpr std::uint32_t NumberKeyField(std::uint32_t field) noexcept {
    return kNumberKeyBase + (field < number_field::Domain ? field : number_field::Domain);
}

class ExactValueIndex {
public:
    // An index that posts nothing and evaluates every rule.
    ExactValueIndex() = default;

    static ExactValueIndex Build(const image::CategoryImage& image);

    // The rules posted under the text `value` (canonical form, hashed with image::HashBytes)
    // of string field `field`, ascending.
    std::span<const std::uint32_t> Lookup(std::uint32_t field, std::string_view value,
                                          std::uint64_t valueHash) const noexcept;
    // The rules posted under the number `value` of number field `field`, ascending.
    std::span<const std::uint32_t> LookupNumber(std::uint32_t field,
                                                std::uint32_t value) const noexcept;

    // Bit f: some key is on string field f.
    std::uint32_t StringFields() const noexcept { return m_stringFields; }
    // Bit f: some key is on number field f (0..3).
    std::uint32_t NumberFields() const noexcept { return m_numberFields; }

    // Rules to evaluate whatever the record holds, ascending.
    std::span<const std::uint32_t> Always() const noexcept { return m_always; }
    // The category of each rule of the image.
    std::uint32_t CategoryOf(std::uint32_t rule) const noexcept { return m_ruleCategory[rule]; }

    std::size_t KeyCount() const noexcept { return m_keys.size(); }
    std::size_t PostingCount() const noexcept { return m_postings.size(); }
    // Bytes held by the index's arrays.
    std::size_t MemoryBytes() const noexcept;

    // One distinct (field, value) key.
    struct Key {
        std::uint64_t hash = 0;
        std::uint32_t value = 0;   // text: offset in the image's bytes; number: the number
        std::uint32_t length = 0;  // text: length in bytes
        std::uint32_t field = 0;   // 0..13 text fields, then NumberKeyField
        std::uint32_t firstPosting = 0;
        std::uint32_t postingCount = 0;
    };

private:
    std::span<const std::uint32_t> Find(std::uint32_t field, std::uint64_t hash,
                                        std::string_view text, std::uint32_t number) const noexcept;

    const image::CategoryImage* m_image = nullptr;
    std::vector<Key> m_keys;
    std::vector<std::uint32_t> m_slots;  // 0 empty, else 1 + key index; a power of two
    std::vector<std::uint32_t> m_postings;
    std::vector<std::uint32_t> m_always;
    std::vector<std::uint32_t> m_ruleCategory;
    std::uint32_t m_stringFields = 0;
    std::uint32_t m_numberFields = 0;
};

// The hash under which a key of `field` with value hash `valueHash` (image::HashBytes of a
// text, or the number) is filed.
std::uint64_t KeyHash(std::uint32_t field, std::uint64_t valueHash) noexcept;

}  // namespace fc::index

#pragma once
// What each operation of a rule means for a file: the comparisons behind the string,
// version and number operation expressions. Texts on both sides are expected to be
// case-folded already, so every comparison here is exact.
//
// An operation code outside the kind's range throws oqa::ResultCodeException with
// 0x80000046 ("Invalid argument"). Nothing here allocates.

#include <array>
#include <cstdint>
#include <string_view>

#include "fc/expression.h"

namespace fc {

// Codes 0..5 of OperationCode; `text` is the file's, `value` the rule's.
bool EvaluateStringOperation(std::uint32_t operation, std::u16string_view text,
                             std::u16string_view value);

// The order of versions: components 1 to 4 as unsigned numbers, then the length of the
// tail (longer is greater), then the tail unit by unit. The text takes no part.
// Negative, zero or positive as `a` is less than, equal to or greater than `b`.
int CompareVersions(const VersionValue& a, const VersionValue& b) noexcept;

// Codes 0..9 of OperationCode; `version` is the file's, `value` the rule's. Equal compares
// components and tails; Like, Contains, BeginsWith and EndsWith work on the texts; the
// four orderings follow CompareVersions.
bool EvaluateVersionOperation(std::uint32_t operation, const VersionValue& version,
                              const VersionValue& value);

// A version whose texts live elsewhere (a compiled image); compared like VersionValue.
struct VersionView {
    std::array<std::uint32_t, 4> components{};
    std::u16string_view tail;
    std::u16string_view text;
};

// As EvaluateVersionOperation, with the rule's value seen through a view.
bool EvaluateVersionOperation(std::uint32_t operation, const VersionValue& version,
                              const VersionView& value);

// Codes 0..5 of NumberOperation; `number` is the file's, `value` the rule's.
bool EvaluateNumberOperation(std::uint32_t operation, std::uint32_t number, std::uint32_t value);

}  // namespace fc

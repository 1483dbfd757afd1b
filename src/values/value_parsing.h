#pragma once
// Turning the value texts of rules into typed values.
//
// The values layer holds how a package spells numbers, versions and lists, and nothing
// else: the rules layer reads rule values with it, and hosts (the CLI, the agent) read
// their own options with it, so both read a version the same way without a host linking
// the rules layer. It stands on the framework layer alone and must never include a layer
// above it.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fc/expression.h"

namespace fc {

// Maps an alias name (exact bytes) to its value, or to nothing. An empty function means
// a package without aliases.
using AliasLookup = std::function<std::optional<std::uint32_t>(std::string_view name)>;

// An alias value when the whole text names an alias, else LexicalCastToUInt32(text)
// (which throws fc::detail::BadLexicalCastException).
std::uint32_t ParseNumberValue(std::string_view text, const AliasLookup& aliases);

// Up to four leading numbers of a UTF-8 version text, the tail after the last one read
// and the whole text. A text without a number gives all zeros and an empty tail; invalid
// UTF-8 throws std::runtime_error "Invalid input version string".
VersionValue ParseVersion(std::string_view text);

// The delimiter set of a list value: the bytes of the "delimiter" attribute, or ","
// when the attribute is absent.
inline constexpr std::string_view kDefaultListDelimiters = ",";

// The tokens of a list value: split at every run of delimiter bytes, each token trimmed
// of CR, LF, TAB, BEL, BS, VT and blank (not form feed). Always at least one token,
// possibly empty; an empty delimiter set gives the whole text as one token. The tokens
// view into `text`.
std::vector<std::string_view> SplitValueList(std::string_view text, std::string_view delimiters);

// One token as SplitValueList trims it.
std::string_view TrimListToken(std::string_view token) noexcept;

// Calls visit(token) for each token SplitValueList would give, in order, without making
// the list.
template <class Visit>
void ForEachValueListToken(std::string_view text, std::string_view delimiters, Visit&& visit) {
    if (delimiters.empty()) {
        visit(TrimListToken(text));
        return;
    }
    // One table lookup per byte instead of a search of the delimiter set.
    std::array<bool, 256> isDelimiter{};
    for (const char c : delimiters)
        isDelimiter[static_cast<unsigned char>(c)] = true;
    auto delimiterAt = [&](std::size_t i) {
        return isDelimiter[static_cast<unsigned char>(text[i])];
    };
    std::size_t pos = 0;
    while (true) {
        std::size_t found = pos;
        while (found < text.size() && !delimiterAt(found))
            ++found;
        visit(TrimListToken(text.substr(pos, found - pos)));
        if (found == text.size())
            return;
        pos = found;
        while (pos < text.size() && delimiterAt(pos))
            ++pos;
    }
}

}  // namespace fc

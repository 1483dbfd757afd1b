/*
 * Turns value texts into numbers, versions and list tokens. A number text is offered whole to the
 * alias lookup and converted only when no alias answers. A version text is widened to UTF-16 and
 * scanned from left to right by helpers that share one position and move it only past what they
 * accept. A version carries its own text and tail, while list tokens point into the caller's
 * buffer, which has to outlive them.
 */
#include "values/value_parsing.h"

#include <limits>
#include <stdexcept>

#include "framework/text.h"
#include "values/lexical_cast.h"

namespace fc {
namespace {

constexpr std::string_view kListTrimSet = "\r\n\t\x07\x08\x0B ";
constexpr std::u16string_view kVersionDelimiters = u".,() ";
constexpr std::size_t kVersionComponents = 4;

bool IsAsciiDigit(char16_t c) noexcept {
    return c >= u'0' && c <= u'9';
}

// Reads the maximal digit run at `pos`; a run beyond 32 bits is no number. On success
// moves `pos` past the run.
std::optional<std::uint32_t> ReadNumber(std::u16string_view text, std::size_t& pos) noexcept {
    std::size_t end = pos;
    std::uint64_t value = 0;
    // Stays set for the rest of the run, since value starts again from 0 and may look valid:
    // "42949672961" ends the loop with value 1.
    bool tooLarge = false;
    while (end < text.size() && IsAsciiDigit(text[end])) {
        value = value * 10 + static_cast<std::uint64_t>(text[end] - u'0');
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            tooLarge = true;
            value = 0;  // keeps the loop free of overflow; the run is refused anyway
        }
        ++end;
    }
    if (end == pos || tooLarge)
        return std::nullopt;
    pos = end;
    return static_cast<std::uint32_t>(value);
}

// Skips non-digits from `pos` and reads a number there; `pos` moves only on success.
std::optional<std::uint32_t> FindNumber(std::u16string_view text, std::size_t& pos) noexcept {
    std::size_t start = pos;
    while (start < text.size() && !IsAsciiDigit(text[start]))
        ++start;
    std::optional<std::uint32_t> number = ReadNumber(text, start);
    if (number)
        pos = start;
    return number;
}

// Takes one delimiter at most, so further ones stay in the tail: "10.0, beta" gives 10 and 0 and
// the tail " beta".
void SkipOneDelimiter(std::u16string_view text, std::size_t& pos) noexcept {
    if (pos < text.size() && kVersionDelimiters.find(text[pos]) != std::u16string_view::npos)
        ++pos;
}

}  // namespace

std::uint32_t ParseNumberValue(std::string_view text, const AliasLookup& aliases) {
    // Calling an empty std::function would throw std::bad_function_call.
    if (aliases) {
        if (const std::optional<std::uint32_t> alias = aliases(text))
            return *alias;
    }
    return LexicalCastToUInt32(text);
}

VersionValue ParseVersion(std::string_view text) {
    std::optional<std::u16string> wide = oqa::Utf8ToUtf16(text);
    if (!wide)
        throw std::runtime_error("Invalid input version string");

    VersionValue version;
    version.text = std::move(*wide);
    // Taken after the move, because a view of wide would not follow the text into version.
    const std::u16string_view view = version.text;
    std::size_t pos = 0;
    for (std::size_t component = 0; component < kVersionComponents; ++component) {
        // Other text between numbers is skipped, not only delimiters: "10.0.19041 rc1" gives 10,
        // 0, 19041 and 1 with an empty tail.
        const std::optional<std::uint32_t> number = FindNumber(view, pos);
        if (!number) {
            if (component == 0)
                return version;  // no number at all: the all-zero version without a tail
            // A run beyond 32 bits also ends the scan and stays in the tail: "1.99999999999.3"
            // gives 1 and the tail "99999999999.3".
            break;
        }
        version.components[component] = *number;
        SkipOneDelimiter(view, pos);
    }
    version.tail.assign(view.substr(pos));
    return version;
}

std::string_view TrimListToken(std::string_view token) noexcept {
    auto trimmed = [](char c) { return kListTrimSet.find(c) != std::string_view::npos; };
    std::size_t first = 0;
    std::size_t last = token.size();
    while (first < last && trimmed(token[first]))
        ++first;
    while (last > first && trimmed(token[last - 1]))
        --last;
    return token.substr(first, last - first);
}

std::vector<std::string_view> SplitValueList(std::string_view text, std::string_view delimiters) {
    std::vector<std::string_view> tokens;
    // A delimiter at the end leaves an empty last token: "a, b,,c," split at "," gives "a", "b",
    // "c" and "".
    ForEachValueListToken(text, delimiters,
                          [&](std::string_view token) { tokens.push_back(token); });
    return tokens;
}

}  // namespace fc

/*
 * Reads one signed decimal number from a text at a given position. The character tests are spelled
 * out here, so the C locale has no say in what counts as a space or a digit.
 */
#include "package/scan_int.h"

#include <limits>

namespace fc::storage {

namespace {

bool IsCSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::int32_t> ScanInt32(std::string_view text, std::size_t& pos) noexcept {
    std::size_t at = pos;
    while (at < text.size() && IsCSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at >= text.size() || !IsDigit(text[at]))
        return std::nullopt;
    // 2^31 - 1, or 2^31 for a negative number.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    bool overflow = false;
    // Once the limit is passed, magnitude stays frozen, so a digit run of any length cannot wrap
    // the 64-bit value.
    for (; at < text.size() && IsDigit(text[at]); ++at) {
        if (!overflow) {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[at] - '0');
            overflow = magnitude > limit;
        }
    }
    if (overflow)
        return std::nullopt;
    // The caller's position moves only here, so a refused text leaves it where it was.
    pos = at;
    // Negated in 64 bits because 2147483648 does not fit int32, while -2147483648 does.
    const std::int64_t value =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(value);
}

}  // namespace fc::storage

/*
 * Turns the text of an id into bytes through two tables built at compile time: one gives the text
 * position of each digit, the other the value of the character found there. The length must be
 * checked first, because DigitAt reads up to position 35 with no bound of its own. Each pair of
 * digits then makes one byte.
 */
#include "package/category_id_text.h"

#include <array>
#include <cstdint>

#include "framework/check.h"

namespace fc::storage {

namespace {

// The value of each byte as a hexadecimal digit; anything else counts as 0.
constexpr std::array<std::uint8_t, 256> kDigitValue = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = '0'; c <= '9'; ++c)
        table[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    return table;
}();

// Where the 32 digits stand: every position but 8, 13, 18 and 23, which are skipped
// unchecked.
constexpr std::array<std::uint8_t, 32> kDigitPositions = [] {
    std::array<std::uint8_t, 32> positions{};
    std::size_t digit = 0;
    for (std::uint8_t position = 0; position < kCategoryIdTextLength; ++position) {
        if (position != 8 && position != 13 && position != 18 && position != 23)
            positions[digit++] = position;
    }
    return positions;
}();

std::uint8_t DigitAt(std::string_view text, std::size_t digit) noexcept {
    // A plain char may be negative, so it becomes unsigned before it serves as an index.
    return kDigitValue[static_cast<unsigned char>(text[kDigitPositions[digit]])];
}

}  // namespace

CategoryId ParseCategoryId(std::string_view text) {
    if (text.size() != kCategoryIdTextLength)
        OQA_CHECK(oqa::sFalse);
    CategoryId id;
    // The first digit of a pair is the high half: byte 4 comes from digits 8 and 9, at text
    // positions 9 and 10.
    for (std::size_t byte = 0; byte < id.bytes.size(); ++byte) {
        id.bytes[byte] =
            static_cast<std::uint8_t>((DigitAt(text, 2 * byte) << 4) | DigitAt(text, 2 * byte + 1));
    }
    return id;
}

}  // namespace fc::storage

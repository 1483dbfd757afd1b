#pragma once
// The text form of category ids for hosts: 36 characters, 8-4-4-4-12 hexadecimal digits,
// the 16 bytes in text order ("0b518ee5-6a21-5afd-9b90-b63ffea36958").
//
// Threads: pure functions; any thread, at once.

#include <optional>
#include <string>
#include <string_view>

#include "fc/category.h"

namespace fc {

// Lowercase digits.
inline std::string FormatCategoryId(const CategoryId& id) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[id.bytes[i] >> 4]);
        text.push_back(digits[id.bytes[i] & 0xF]);
    }
    return text;
}

// Strict reading for input a person typed: exactly the 36-character form (either case),
// dashes where they belong. Nullopt otherwise.
inline std::optional<CategoryId> TryParseCategoryId(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    CategoryId id;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        id.bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return id;
}

}  // namespace fc

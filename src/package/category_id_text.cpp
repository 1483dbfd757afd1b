#include "package/category_id_text.h"

#include "oqa/check.h"

namespace fc::storage {

namespace {

bool IsSkippedPosition(std::size_t position) noexcept {
    return position == 8 || position == 13 || position == 18 || position == 23;
}

std::uint8_t HexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    return 0;
}

}  // namespace

CategoryId ParseCategoryId(std::string_view text) {
    if (text.size() != kCategoryIdTextLength)
        OQA_CHECK(oqa::sFalse);
    CategoryId id;
    std::size_t digit = 0;
    for (std::size_t position = 0; position < text.size(); ++position) {
        if (IsSkippedPosition(position))
            continue;
        std::uint8_t& byte = id.bytes[digit / 2];
        byte = static_cast<std::uint8_t>((byte << 4) | HexDigitValue(text[position]));
        ++digit;
    }
    return id;
}

}  // namespace fc::storage

/*
 * Decides whether a whole text fits a wildcard pattern, using a few positions and no extra memory.
 * A pattern without wildcards takes a plain equality test; the others go to one loop that moves
 * through text and pattern together and, on a mismatch, returns to the last star. UTF-16 and UTF-8
 * share that loop and differ in the overload that decodes a character and tells how many units to
 * step over.
 */
#include "engine/match/like_pattern.h"

#include <cstddef>
#include <cstdint>

namespace fc {

namespace {

constexpr char32_t kAnyRun = U'*';
constexpr char32_t kAnyOne = U'?';
constexpr std::size_t kNoStar = static_cast<std::size_t>(-1);

struct Character {
    char32_t value;
    std::size_t units;
};

constexpr bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The character starting at `pos` (which is inside `text`).
Character CharacterAt(std::u16string_view text, std::size_t pos) noexcept {
    const char16_t unit = text[pos];
    if (IsHighSurrogate(unit) && pos + 1 < text.size() && IsLowSurrogate(text[pos + 1])) {
        // Each half carries ten bits above the base 0x10000: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        const char32_t value =
            0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[pos + 1]) - 0xDC00);
        return {value, 2};
    }
    return {unit, 1};
}

// The code point starting at `pos` of UTF-8 bytes (encoded surrogates included).
Character CharacterAt(std::string_view text, std::size_t pos) noexcept {
    const auto lead = static_cast<std::uint8_t>(text[pos]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text counts as its lead byte alone, so nothing is read
    // past the end and the caller still advances.
    if (length == 1 || length > text.size() - pos)
        return {lead, 1};
    // The shift leaves the payload bits of the lead byte: for E2 82 AC the length is 3, the mask
    // 0x0F, and the value grows from 2 to 0x82 to 0x20AC.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        value = (value << 6) | (static_cast<std::uint8_t>(text[pos + i]) & 0x3F);
    return {value, length};
}

template <class Text>
bool MatchWildcards(Text text, Text pattern) noexcept {
    std::size_t textPos = 0;
    std::size_t patternPos = 0;
    // Where matching resumes when the last star has to absorb one more character.
    std::size_t afterStar = kNoStar;
    std::size_t textPosAtStar = 0;

    while (textPos < text.size()) {
        // The star is tested before the literal comparison, so a star in the text cannot use up a
        // star of the pattern as an ordinary character.
        if (patternPos < pattern.size() && char32_t(pattern[patternPos]) == kAnyRun) {
            ++patternPos;
            afterStar = patternPos;
            textPosAtStar = textPos;
            continue;
        }
        if (patternPos < pattern.size()) {
            const Character wanted = CharacterAt(pattern, patternPos);
            const Character seen = CharacterAt(text, textPos);
            if (wanted.value == kAnyOne || wanted.value == seen.value) {
                patternPos += wanted.units;
                textPos += seen.units;
                continue;
            }
        }
        if (afterStar == kNoStar)
            return false;
        // The star absorbs one whole character more and the rest of the pattern is tried again.
        // Only the last star needs this, as a longer run for an earlier one could only leave less
        // text. With "abab" and "*ab", "ab" first fits at 0 but text remains; the retry at 1 fails
        // and the one at 2 succeeds.
        textPosAtStar += CharacterAt(text, textPosAtStar).units;
        textPos = textPosAtStar;
        patternPos = afterStar;
    }
    // With the text used up, only stars can still match, each as an empty run: "a" fits "a**" but
    // not "a?".
    while (patternPos < pattern.size() && char32_t(pattern[patternPos]) == kAnyRun)
        ++patternPos;
    return patternPos == pattern.size();
}

}  // namespace

bool MatchLike(std::u16string_view text, std::u16string_view pattern) noexcept {
    if (pattern.find_first_of(u"*?") == std::u16string_view::npos)
        return text == pattern;
    return MatchWildcards(text, pattern);
}

bool MatchLikeUtf8(std::string_view text, std::string_view pattern) noexcept {
    if (pattern.find_first_of("*?") == std::string_view::npos)
        return text == pattern;
    return MatchWildcards(text, pattern);
}

}  // namespace fc

#pragma once
// The Like operation of rules: a wildcard match of a whole text against a pattern in
// which "*" stands for any run of characters (the empty one included) and "?" for exactly
// one character. There is no escape character. Characters are code points: a high
// surrogate followed by a low one is one character, any other unit (a lone surrogate
// included) stands for itself. A pattern without wildcards is an exact comparison.
//
// Both texts are read in place; nothing is allocated.

#include <string_view>

namespace fc {

bool MatchLike(std::u16string_view text, std::u16string_view pattern) noexcept;

// The same over UTF-8 texts in which a surrogate unit that is not part of a pair is
// encoded on its own (three bytes): characters are their code points, so the answer is
// MatchLike's for the UTF-16 texts they encode.
bool MatchLikeUtf8(std::string_view text, std::string_view pattern) noexcept;

}  // namespace fc

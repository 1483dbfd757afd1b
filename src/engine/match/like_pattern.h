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

}  // namespace fc

#pragma once
// Full Unicode case folding (Unicode 11.0, the common and full mappings) of UTF-16 text:
// the normal form in which file descriptions and rule values are compared, so that exact
// comparison of folded texts is a case-insensitive match.
//
// Decoding is deliberately lenient and never fails: a unit outside 0xD800..0xDFFF is a
// code point by itself; a unit inside that range is combined with the following unit,
// whatever it is, into one supplementary code point; such a unit as the last one of the
// text becomes U+FFFD. Folded supplementary code points are written back as surrogate
// pairs.

#include <string>
#include <string_view>

namespace fc {

// Replaces `out` with the folding of `text`, reusing the capacity `out` already has; it
// allocates only when `out` must grow. `text` must not view `out` itself.
void FoldCase(std::u16string_view text, std::u16string& out);

// The folding of `text` as a new string.
std::u16string FoldCase(std::u16string_view text);

}  // namespace fc

#include "engine/case_folding/case_folding.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/case_folding/case_folding_table.h"

namespace fc {

namespace {

namespace table = detail::case_folding_table;

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kBlockMask = (char32_t{1} << table::kBlockShift) - 1;

constexpr bool IsSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

void AppendCodePoint(char32_t cp, std::u16string& out) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
}

void AppendFolded(char32_t cp, std::u16string& out) {
    if (cp <= table::kLastMapped) {
        const std::size_t block = table::kBlockIndex[cp >> table::kBlockShift];
        const std::uint16_t entry =
            table::kEntries[(block << table::kBlockShift) | (cp & kBlockMask)];
        if (entry >= table::kFirstMultiEntry) {
            const table::MultiFold& fold = table::kMultiFolds[entry - table::kFirstMultiEntry];
            out.append(fold.units, fold.length);
            return;
        }
        cp = static_cast<char32_t>(static_cast<std::int32_t>(cp) + table::kDeltas[entry]);
    }
    AppendCodePoint(cp, out);
}

// Folds the leading ASCII run straight into the output's storage (most texts are ASCII
// throughout) and returns where it stopped. Both loops are branch-free per unit, so the
// compiler can vectorise them.
std::size_t FoldAsciiPrefix(std::u16string_view text, std::u16string& out) {
    const std::size_t ascii = static_cast<std::size_t>(
        std::find_if(text.begin(), text.end(), [](char16_t unit) { return unit >= 0x80; }) -
        text.begin());
    out.resize(ascii);
    char16_t* const folded = out.data();
    for (std::size_t i = 0; i < ascii; ++i) {
        const char16_t unit = text[i];
        const bool upper = static_cast<char16_t>(unit - u'A') < 26;
        folded[i] = static_cast<char16_t>(unit + (upper ? 0x20 : 0));
    }
    return ascii;
}

}  // namespace

void FoldCase(std::u16string_view text, std::u16string& out) {
    const std::size_t size = text.size();
    for (std::size_t i = FoldAsciiPrefix(text, out); i < size; ++i) {
        const char16_t unit = text[i];
        if (unit < 0x80) {
            // ASCII folds only A..Z; the shortcut keeps the common case off the table.
            out.push_back(unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 0x20) : unit);
        } else if (!IsSurrogate(unit)) {
            AppendFolded(unit, out);
        } else if (i + 1 == size) {
            AppendFolded(kReplacementCharacter, out);
        } else {
            // The second unit is taken as it comes, a high surrogate or no surrogate at all
            // included; the result always lies in 0x10000..0x10FFFF.
            const char16_t next = text[++i];
            AppendFolded((((unit & 0x3FFu) << 10) | (next & 0x3FFu)) + 0x10000, out);
        }
    }
}

std::u16string FoldCase(std::u16string_view text) {
    std::u16string folded;
    FoldCase(text, folded);
    return folded;
}

}  // namespace fc

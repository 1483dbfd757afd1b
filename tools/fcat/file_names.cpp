/*
 * Turns raw file-name bytes into text: a reversible escaped form and two lossy ones, in UTF-16 and
 * UTF-8. The functions that read raw bytes share one loop: DecodeUtf8 looks at the front of the
 * view, a length of 0 makes the loop consume a single byte as invalid, and any other length
 * consumes the whole sequence. So each pass removes at least one byte, and decoding resumes right
 * after a bad one. Unescaping works byte by byte and leaves UTF-8 validity unchecked.
 */
#include "fcat/file_names.h"

#include <cstdint>

namespace fcat {
namespace {

// The length of the valid UTF-8 sequence at the start of `text` (1..4) and its code
// point, or 0 when the first byte does not start one: no overlong forms, no surrogates,
// nothing above U+10FFFF.
std::size_t DecodeUtf8(std::string_view text, char32_t& codePoint) {
    // char may be signed, so bytes become uint8_t before they are masked or compared. byte(0)
    // needs a non-empty text, which the callers' loops ensure.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t first = byte(0);
    if (first < 0x80) {
        codePoint = first;
        return 1;
    }
    std::size_t length;
    char32_t minimum;
    // The high bits of the first byte give the length and its low bits the top of the code point;
    // minimum is the smallest value that needs that length. A stray continuation byte such as 0x80
    // fits no branch.
    if ((first & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = first & 0x1F;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = first & 0x0F;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = first & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    // The bytes C0 80 decode to 0, which is below the two-byte minimum of 0x80, so they are
    // refused as overlong.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

void AppendUtf16(std::u16string& out, char32_t codePoint) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
        return;
    }
    // Above U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, whose top bits 0x3D give
    // 0xD83D and whose low ten bits 0x200 give 0xDE00.
    codePoint -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

}  // namespace

std::string EscapeFileName(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(bytes, codePoint);
        // Doubling the backslash keeps a name that really contains "\x41" apart from the escape of
        // a byte.
        if (length != 0 && codePoint == '\\') {
            out += "\\\\";
        } else if (length != 0 && codePoint >= 0x20 && codePoint != 0x7F) {
            out.append(bytes.substr(0, length));
        } else {
            // The length is 0 or 1 here, so escaping the front byte covers all that is removed
            // below.
            const auto byte = static_cast<std::uint8_t>(bytes.front());
            out += "\\x";
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0xF]);
        }
        bytes.remove_prefix(length == 0 ? 1 : length);
    }
    return out;
}

std::optional<std::string> UnescapeFileName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out.push_back('\\');
            ++i;
            continue;
        }
        // The escape takes four characters, so index i + 3 must exist.
        if (i + 3 >= text.size() || text[i + 1] != 'x')
            return std::nullopt;
        const int high = HexDigit(text[i + 2]), low = HexDigit(text[i + 3]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        // The loop's own increment steps over the fourth character.
        i += 3;
    }
    return out;
}

std::u16string Utf16Lossy(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(bytes, codePoint);
        // Each bad byte gets its own replacement: the cut-off sequence E2 82 yields two.
        AppendUtf16(out, length == 0 ? U'\uFFFD' : codePoint);
        bytes.remove_prefix(length == 0 ? 1 : length);
    }
    return out;
}

std::string Utf8Lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(bytes, codePoint);
        out.append(length == 0 ? kReplacement : bytes.substr(0, length));
        bytes.remove_prefix(length == 0 ? 1 : length);
    }
    return out;
}

std::string FileErrorText(const std::filesystem::filesystem_error& error) {
    std::string_view text = error.what();
    constexpr std::string_view prefix = "filesystem error: ";
    if (text.starts_with(prefix))
        text.remove_prefix(prefix.size());
    // Comparing with the error's own path, rather than looking for a bracket, also works for names
    // that contain brackets. A text without this ending keeps it.
    const std::string suffix = " [" + error.path1().native() + "]";
    if (!error.path1().empty() && text.ends_with(suffix))
        text.remove_suffix(suffix.size());
    return Utf8Lossy(text);
}

}  // namespace fcat

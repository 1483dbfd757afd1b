/*
 * Lays out rows of text under headers, with columns aligned by terminal width instead of byte
 * count. AddRow fits each row to the header count, and Print goes over the stored rows twice,
 * first to find the widest cell of each column and then to write. Both passes use DisplayWidth, so
 * measuring and padding agree.
 */
#include "fcat/table.h"

#include <algorithm>

namespace fcat {

namespace {

// Code points that terminals show two columns wide: the East Asian wide and full-width
// blocks (CJK, Hangul, full-width forms, the supplementary ideographic planes).
bool IsWide(char32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF && cp != 0x303F) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
           (cp >= 0x20000 && cp <= 0x3FFFD);
}

}  // namespace

std::size_t DisplayWidth(const std::string& utf8) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // A lead byte of 0xE4 gives length 3, and the mask 0xFF >> 4 = 0x0F keeps its four payload
        // bits. A stray continuation byte counts as one character, so the loop still moves on.
        const std::size_t length = lead < 0x80    ? 1
                                   : lead >= 0xF0 ? 4
                                   : lead >= 0xE0 ? 3
                                   : lead >= 0xC0 ? 2
                                                  : 1;
        char32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        width += IsWide(cp) ? 2 : 1;
        i += length;
    }
    return width;
}

Table::Table(std::vector<std::string> headers) : m_headers(std::move(headers)) {}

void Table::AddRow(std::vector<std::string> cells) {
    // Missing cells become empty and surplus ones are dropped, which keeps the index into widths
    // in Print within bounds.
    cells.resize(m_headers.size());
    m_rows.push_back(std::move(cells));
}

void Table::Print(std::ostream& out) const {
    std::vector<std::size_t> widths(m_headers.size());
    const auto measure = [&](const std::vector<std::string>& row) {
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    };
    measure(m_headers);
    std::for_each(m_rows.begin(), m_rows.end(), measure);

    const auto print = [&](const std::vector<std::string>& row) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            out << row[i];
            // The cell was measured too, so the unsigned subtraction cannot wrap. A cell 2 wide in
            // a column of 5 gets 5 - 2 + 2 = 5 spaces.
            if (i + 1 < row.size())
                out << std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
        }
        out << '\n';
    };
    print(m_headers);
    std::vector<std::string> rule;
    for (const std::size_t width : widths)
        rule.emplace_back(width, '-');
    print(rule);
    std::for_each(m_rows.begin(), m_rows.end(), print);
}

}  // namespace fcat

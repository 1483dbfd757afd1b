/*
 * Turns byte offsets in one file into places a person can find. The constructor records where each
 * line starts, and PositionOf searches that table for the line and then counts the column.
 * AttributeOffset rescans the raw bytes of a start tag, and its result can go straight to
 * PositionOf.
 */
#include "fcat/lint/source_file.h"

#include <algorithm>

namespace fcat::lint {
namespace {

bool IsXmlSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

SourceFile::SourceFile(std::string shownName, std::string bytes)
    : m_name(std::move(shownName)), m_bytes(std::move(bytes)) {
    m_lineStarts.push_back(0);
    for (std::size_t i = 0; i < m_bytes.size(); ++i)
        if (m_bytes[i] == '\n')
            m_lineStarts.push_back(i + 1);
}

Position SourceFile::PositionOf(std::size_t offset) const {
    offset = std::min(offset, m_bytes.size());
    const auto next = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), offset);
    const std::size_t line = static_cast<std::size_t>(next - m_lineStarts.begin());
    const std::size_t start = m_lineStarts[line - 1];
    std::size_t column = 1;
    // UTF-8 continuation bytes (binary 10xxxxxx) are skipped, so a two-byte letter advances the
    // column by one.
    for (std::size_t i = start; i < offset; ++i)
        if ((static_cast<unsigned char>(m_bytes[i]) & 0xC0) != 0x80)
            ++column;
    return {line, column};
}

// Walks the start tag: '<', the name, then name="value" pairs up to '>' or "/>".
std::size_t SourceFile::AttributeOffset(std::size_t elementOffset, std::string_view name) const {
    const std::string_view text = m_bytes;
    std::size_t i = elementOffset;
    if (i >= text.size() || text[i] != '<')
        return elementOffset;
    ++i;
    while (i < text.size() && !IsXmlSpace(text[i]) && text[i] != '>' && text[i] != '/')
        ++i;
    while (i < text.size()) {
        while (i < text.size() && IsXmlSpace(text[i]))
            ++i;
        if (i >= text.size() || text[i] == '>' || text[i] == '/')
            break;
        const std::size_t nameStart = i;
        while (i < text.size() && !IsXmlSpace(text[i]) && text[i] != '=')
            ++i;
        if (text.substr(nameStart, i - nameStart) == name)
            return nameStart;
        // Jumping from the opening quote to its matching partner keeps a '>', a '/' or an
        // attribute name inside a value from being taken for markup.
        while (i < text.size() && text[i] != '"' && text[i] != '\'')
            ++i;
        if (i >= text.size())
            break;
        const std::size_t close = text.find(text[i], i + 1);
        if (close == std::string_view::npos)
            break;
        i = close + 1;
    }
    return elementOffset;
}

}  // namespace fcat::lint

#pragma once
// One package file as lint reads it: its bytes (unpacked for ".xms"), the name it is shown
// under, and positions computed from byte offsets.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fcat/lint/diagnostic.h"

namespace fcat::lint {

class SourceFile {
public:
    SourceFile(std::string shownName, std::string bytes);

    const std::string& Name() const noexcept { return m_name; }
    std::string_view Bytes() const noexcept { return m_bytes; }

    // Line and column of a byte offset; the column counts characters (UTF-8 sequences)
    // from 1. An offset past the end gives the end.
    Position PositionOf(std::size_t offset) const;
    // The offset of attribute `name` in the start tag at `elementOffset`, or
    // `elementOffset` when the tag does not hold it.
    std::size_t AttributeOffset(std::size_t elementOffset, std::string_view name) const;

private:
    std::string m_name;
    std::string m_bytes;
    std::vector<std::size_t> m_lineStarts;
};

}  // namespace fcat::lint

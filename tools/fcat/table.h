#pragma once
// Aligned text tables for people; scripts use --json.

#include <ostream>
#include <string>
#include <vector>

namespace fcat {

class Table {
public:
    explicit Table(std::vector<std::string> headers);

    void AddRow(std::vector<std::string> cells);
    bool Empty() const noexcept { return m_rows.empty(); }
    // Columns padded to their widest cell (counted in code points); the last column is
    // not padded.
    void Print(std::ostream& out) const;

private:
    std::vector<std::string> m_headers;
    std::vector<std::vector<std::string>> m_rows;
};

// The number of code points of UTF-8 text (what a terminal shows for most scripts).
std::size_t DisplayWidth(const std::string& utf8);

}  // namespace fcat

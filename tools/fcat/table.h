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
    // Columns padded to their widest cell (in terminal columns); the last column is not
    // padded.
    void Print(std::ostream& out) const;

private:
    std::vector<std::string> m_headers;
    std::vector<std::vector<std::string>> m_rows;
};

// The terminal columns UTF-8 text takes: one per code point, two for East Asian wide ones.
std::size_t DisplayWidth(const std::string& utf8);

}  // namespace fcat

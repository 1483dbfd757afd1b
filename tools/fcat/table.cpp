#include "fcat/table.h"

#include <algorithm>

namespace fcat {

std::size_t DisplayWidth(const std::string& utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

Table::Table(std::vector<std::string> headers) : m_headers(std::move(headers)) {}

void Table::AddRow(std::vector<std::string> cells) {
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

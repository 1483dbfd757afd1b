#pragma once
// Writing Graphviz (dot) text.

#include <string>
#include <vector>

namespace fcat {

// A quoted dot string of the lines, joined by dot's line break; quotes and backslashes in
// the lines are escaped.
std::string DotText(const std::vector<std::string>& lines);
std::string DotText(const std::string& text);

}  // namespace fcat

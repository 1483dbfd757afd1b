/*
 * Builds quoted dot strings in one pass, escaping the characters of each line but adding the
 * separator unescaped, so that dot reads it as a line break.
 */
#include "fcat/graphviz.h"

namespace fcat {

std::string DotText(const std::vector<std::string>& lines) {
    std::string quoted = "\"";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            quoted += "\\n";
        for (const char c : lines[i]) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string DotText(const std::string& text) {
    return DotText(std::vector<std::string>{text});
}

}  // namespace fcat

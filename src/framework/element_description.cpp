/*
 * Builds text such as "name: 'x', position: [3, 7]" for messages, showing a null element name as
 * an empty one.
 */
#include "framework/interface_lookup.h"

namespace oqa {

std::string DescribeElement(const char* element, std::uint32_t first, std::uint32_t second) {
    std::string text = "name: '";
    text += element ? element : "";
    text += "', position: [";
    text += std::to_string(first);
    text += ", ";
    text += std::to_string(second);
    text += "]";
    return text;
}

}  // namespace oqa

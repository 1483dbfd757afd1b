#include "values/lexical_cast.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace fc::detail {

BadLexicalCastException::BadLexicalCastException(const char* file, int line, std::string_view text,
                                                 std::string_view details)
    : ExceptionBase(file, line,
                    std::string(" Bad lexical cast from : '") + std::string(text) +
                        "'. details: " + std::string(details),
                    oqa::eUnexpected) {}

}  // namespace fc::detail

namespace fc {
namespace {

constexpr std::string_view kInvalidArgument = "invalid stoul argument";
constexpr std::string_view kOutOfRange = "stoul argument out of range";

// The white space the standard conversion skips, independent of the process locale.
bool IsConversionSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

[[noreturn]] void Refuse(std::string_view text, std::string_view details = {}) {
    throw detail::BadLexicalCastException(__FILE__, __LINE__, text, details);
}

}  // namespace

std::uint32_t LexicalCastToUInt32(std::string_view text) {
    if (text.empty())
        Refuse(text);
    // The standard conversion would negate a signed text modulo 2^N; a number of a
    // package is never negative, so a minus after the skipped white space is refused too.
    std::size_t first = 0;
    while (first < text.size() && IsConversionSpace(text[first]))
        ++first;
    if (first < text.size() && text[first] == '-')
        Refuse(text);

    // strtoull needs a terminated copy; an embedded NUL then ends the conversion early
    // and the text counts as not consumed.
    const std::string terminated(text);
    const char* begin = terminated.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(begin, &end, 0);
    if (end == begin)
        Refuse(text, kInvalidArgument);
    if (errno == ERANGE || value > std::numeric_limits<std::uint32_t>::max())
        Refuse(text, kOutOfRange);
    if (static_cast<std::size_t>(end - begin) != terminated.size())
        Refuse(text);
    return static_cast<std::uint32_t>(value);
}

}  // namespace fc

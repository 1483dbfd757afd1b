#pragma once
// The package's one conversion of text to an unsigned 32-bit number, shared by alias
// values, rule number values, criteria versions and everything else a package spells as
// a number.

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/exception.h"

namespace fc::detail {

// Code 0x80000040; message " Bad lexical cast from : '<text>'. details: <details>".
class BadLexicalCastException
    : public oqa::ExceptionBase<BadLexicalCastException, oqa::ResultCodeException> {
public:
    BadLexicalCastException(const char* file, int line, std::string_view text,
                            std::string_view details);
};

}  // namespace fc::detail

namespace fc {

// Reads `text` as the standard unsigned conversion with automatic base does (leading
// white space skipped, optional "+", "0x"/"0X" hexadecimal, leading "0" octal, else
// decimal) and insists that it uses every byte. Throws BadLexicalCastException for an
// empty text and for a minus sign (empty details), for no digits ("invalid stoul
// argument"), for a value beyond 32 bits ("stoul argument out of range") and for
// trailing bytes (empty details).
std::uint32_t LexicalCastToUInt32(std::string_view text);

}  // namespace fc

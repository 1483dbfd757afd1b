#include "fcat/value_text.h"

#include <exception>
#include <stdexcept>

#include "fcat/text.h"
#include "values/lexical_cast.h"
#include "values/value_parsing.h"

namespace fcat {
namespace {

bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

bool IsVersionDelimiter(char c) noexcept {
    return c == '.' || c == ',' || c == '(' || c == ')' || c == ' ';
}

// A text that the conversion reads as octal: optional white space and '+', then "0" and
// more digits.
bool LooksOctal(std::string_view text) {
    std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string_view::npos)
        return false;
    if (text[i] == '+')
        ++i;
    return i + 1 < text.size() && text[i] == '0' && IsDigit(text[i + 1]);
}

}  // namespace

NumberReading ReadNumber(std::string_view text) {
    NumberReading reading;
    try {
        reading.value = fc::LexicalCastToUInt32(text);
    } catch (const std::exception& e) {
        reading.problem = std::string_view(e.what()).find("out of range") != std::string_view::npos
                              ? "the number is beyond 4294967295"
                              : std::string("not ") + kNumberForm;
        return reading;
    }
    if (LooksOctal(text)) {
        reading.note = "a leading 0 means octal: this reads as " + std::to_string(*reading.value);
    }
    return reading;
}

VersionReading ReadVersionText(std::string_view text) {
    VersionReading reading;
    fc::VersionValue version;
    try {
        version = fc::ParseVersion(text);
    } catch (const std::exception&) {
        return reading;  // not UTF-8: the module refuses it
    }
    // The parse fails when the first run of digits is missing or beyond 32 bits.
    const std::size_t first = text.find_first_of("0123456789");
    if (first != std::string_view::npos) {
        std::uint64_t value = 0;
        reading.hasNumber = true;
        for (std::size_t i = first; i < text.size() && IsDigit(text[i]); ++i) {
            value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
            if (value > 0xFFFFFFFFu) {
                reading.hasNumber = false;
                break;
            }
        }
    }
    reading.readsAs = std::to_string(version.components[0]);
    for (std::size_t i = 1; i < version.components.size(); ++i)
        reading.readsAs += "." + std::to_string(version.components[i]);
    if (!version.tail.empty())
        reading.readsAs += " and the text '" + Utf8(version.tail) + "'";

    // As written: a number first, then up to three times one delimiter and a number, and
    // no digit after that (a fifth number, or one after skipped text, reads otherwise).
    std::size_t pos = 0;
    const auto number = [&] {
        const std::size_t start = pos;
        while (pos < text.size() && IsDigit(text[pos]))
            ++pos;
        return pos > start;
    };
    if (!number()) {
        reading.asWritten = false;
        return reading;
    }
    for (int i = 1; i < 4; ++i) {
        if (pos + 1 < text.size() && IsVersionDelimiter(text[pos]) && IsDigit(text[pos + 1])) {
            ++pos;
            number();
        } else {
            break;
        }
    }
    reading.asWritten =
        reading.hasNumber && text.find_first_of("0123456789", pos) == std::string_view::npos;
    return reading;
}

std::uint32_t ParseNumberOption(const std::string& what, std::string_view text) {
    const NumberReading reading = ReadNumber(text);
    if (!reading.value) {
        throw std::invalid_argument(what + ": '" + std::string(text) + "' is not " + kNumberForm);
    }
    return *reading.value;
}

void CheckVersionOption(const std::string& what, std::string_view text) {
    if (!ReadVersionText(text).hasNumber) {
        throw std::invalid_argument(what + ": '" + std::string(text) + "' is not " + kVersionForm);
    }
}

}  // namespace fcat

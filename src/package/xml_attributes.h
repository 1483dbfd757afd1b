#pragma once
// Attribute lookup for the package's XML handlers.

#include <string>

#include "framework/exception.h"
#include "oqa/xml_parser.h"

namespace fc::detail {

// A mandatory attribute that an element lacks (result 0x80000040).
class MissingXmlAttributeException
    : public oqa::ExceptionBase<MissingXmlAttributeException, oqa::ResultCodeException> {
public:
    MissingXmlAttributeException(const char* file, int line, const std::string& attributeName);
};

}  // namespace fc::detail

namespace fc::storage {

// The attributes of one element, as the parser hands them: the first pair with a name wins.
class XmlAttributes {
public:
    XmlAttributes(const oqa::XmlAttribute* begin, const oqa::XmlAttribute* end) noexcept
        : m_begin(begin), m_end(end) {}

    // The value, or null when absent.
    const char* Find(const char* name) const noexcept;
    // The value; an absent one throws MissingXmlAttributeException.
    const char* Get(const char* name) const;

private:
    const oqa::XmlAttribute* m_begin;
    const oqa::XmlAttribute* m_end;
};

}  // namespace fc::storage

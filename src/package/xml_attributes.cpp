/*
 * Looks up an XML element's attributes by a linear scan over the parser's array, with an optional
 * and a mandatory form. Nothing is copied.
 */
#include "package/xml_attributes.h"

#include <cstring>

namespace fc::detail {

MissingXmlAttributeException::MissingXmlAttributeException(const char* file, int line,
                                                           const std::string& attributeName)
    : ExceptionBase(file, line,
                    "Mandatory xml attribute is absent. Attribute name: " + attributeName,
                    oqa::eUnexpected) {}

}  // namespace fc::detail

namespace fc::storage {

const char* XmlAttributes::Find(const char* name) const noexcept {
    for (const oqa::XmlAttribute* attribute = m_begin; attribute != m_end; ++attribute) {
        if (std::strcmp(attribute->name, name) == 0)
            return attribute->value;
    }
    return nullptr;
}

// Built on Find, so only a null result counts as absent: an attribute written as an empty string
// is returned as it is.
const char* XmlAttributes::Get(const char* name) const {
    const char* value = Find(name);
    if (!value)
        OQA_THROW(fc::detail::MissingXmlAttributeException, name);
    return value;
}

}  // namespace fc::storage

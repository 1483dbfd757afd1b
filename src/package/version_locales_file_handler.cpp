/*
 * Collects locale names while an XML parser drives the callbacks. Only StartElement does any work;
 * the owner fetches the result with TakeLocales after the parse.
 */
#include "package/version_locales_file_handler.h"

#include <cstring>
#include <optional>

#include "framework/check.h"
#include "framework/errors.h"
#include "framework/exception.h"
#include "framework/text.h"
#include "package/xml_attributes.h"

namespace fc::storage {

oqa::result_t VersionLocalesFileHandler::StartElement(const char* element,
                                                      const oqa::XmlAttribute* begin,
                                                      const oqa::XmlAttribute* end,
                                                      const oqa::XmlPosition&) noexcept try {
    // The match is exact and case-sensitive, and takes no account of nesting depth.
    if (std::strcmp(element, "VersionLocale") != 0)
        return oqa::sOk;

    std::u16string locale;
    if (const char* id = XmlAttributes(begin, end).Find("id")) {
        std::optional<std::u16string> wide = oqa::Utf8ToUtf16(id);
        if (!wide) {
            OQA_THROW_CODE(oqa::eInvalidArgument, "Couldn't convert locale from utf8 to ucs16");
        }
        locale = std::move(*wide);
    }
    // Repeated ids are kept, so the list has one entry per matching element.
    m_locales.push_back(std::move(locale));
    return oqa::sOk;
}
// The callback is noexcept, so the function-level try must turn each exception into a result code
// here; one that escaped would terminate the process.
OQA_CATCH_RETURN(m_tracer.Get())

oqa::result_t VersionLocalesFileHandler::EndElement(const char*, const oqa::XmlPosition&) noexcept {
    return oqa::sOk;
}

oqa::result_t VersionLocalesFileHandler::Characters(const char*, std::size_t) noexcept {
    return oqa::sOk;
}

}  // namespace fc::storage

/*
 * Builds a table of localized names and descriptions keyed by category id, and notes the locale of
 * the file. All the work happens in the start-element callback, which matches elements by exact
 * name wherever they stand. The locale and the entries are stored independently, so neither has to
 * come first.
 */
#include "package/localization_file_handler.h"

#include <cstring>

#include "framework/errors.h"
#include "framework/text.h"
#include "framework/trace.h"
#include "package/category_id_text.h"
#include "package/xml_attributes.h"

namespace fc::storage {

namespace {

// A missing attribute is no error and gives an empty text; a present one goes through the
// conversion, which may throw.
std::u16string OptionalText(const XmlAttributes& attributes, const char* name) {
    const char* value = attributes.Find(name);
    return value ? oqa::Utf8ToUtf16OrThrow(value) : std::u16string();
}

}  // namespace

// The table is made here, so AddEntry can use it unchecked and a file without entries leaves an
// empty table rather than a null one.
LocalizationFileHandler::LocalizationFileHandler(oqa::ITracer* tracer)
    : m_tracer(tracer), m_table(std::make_shared<LocalizationTable>()) {}

oqa::result_t LocalizationFileHandler::StartElement(const char* element,
                                                    const oqa::XmlAttribute* begin,
                                                    const oqa::XmlAttribute* end,
                                                    const oqa::XmlPosition& position) noexcept try {
    if (std::strcmp(element, "Localization") == 0) {
        const char* locale = XmlAttributes(begin, end).Find("Locale");
        // The fallback keeps a null pointer away from the assignment. It also clears a locale left
        // by an earlier Localization element when this one has none.
        m_locale = locale ? locale : "";
    } else if (std::strcmp(element, "LocalizationEntry") == 0) {
        AddEntry(begin, end, position);
    }
    return oqa::sOk;
}
// StartElement is noexcept, so an exception that got out would end the process; here it becomes a
// result code instead.
OQA_CATCH_RETURN(m_tracer.Get())

void LocalizationFileHandler::AddEntry(const oqa::XmlAttribute* begin, const oqa::XmlAttribute* end,
                                       const oqa::XmlPosition& position) {
    const XmlAttributes attributes(begin, end);
    const char* idText = attributes.Find("id");
    if (!idText) {
        // Without an id the entry localizes nothing; filing it under some made-up id could
        // shadow a real category.
        oqa::TraceRecord(m_tracer.Get(), oqa::trace_level::Warning)
            << "Skipped localization entry without id at offset: " << position.first;
        return;
    }
    // The id and both texts are converted before the table is touched, so an exception from any of
    // them adds nothing.
    const CategoryId id = ParseCategoryId(idText);
    LocalizationEntry entry{OptionalText(attributes, "name"),
                            OptionalText(attributes, "description")};
    m_table->emplace(id, std::move(entry));
}

oqa::result_t LocalizationFileHandler::EndElement(const char*, const oqa::XmlPosition&) noexcept {
    return oqa::sOk;
}

oqa::result_t LocalizationFileHandler::Characters(const char*, std::size_t) noexcept {
    return oqa::sOk;
}

}  // namespace fc::storage

#pragma once
// Reads one localization file: the Locale of its Localization element and a table of the
// LocalizationEntry elements by category id. Elements are recognised by name anywhere;
// everything else is ignored.

#include <map>
#include <memory>
#include <string>

#include "fc/category.h"
#include "framework/object_model.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"
#include "oqa/xml_parser.h"

namespace fc::storage {

struct LocalizationEntry {
    std::u16string name;
    std::u16string description;
};

// One locale's entries by category id.
using LocalizationTable = std::map<CategoryId, LocalizationEntry>;

class LocalizationFileHandler final
    : public oqa::EmbeddedObject<LocalizationFileHandler, oqa::IXmlHandler> {
public:
    explicit LocalizationFileHandler(oqa::ITracer* tracer);

    // A malformed id or a value that is not UTF-8 fails the callback (and so the parse).
    // An entry without id is skipped with a level-500 trace; of two entries with one id
    // the first stays.
    oqa::result_t StartElement(const char* element, const oqa::XmlAttribute* begin,
                               const oqa::XmlAttribute* end,
                               const oqa::XmlPosition& position) noexcept override;
    oqa::result_t EndElement(const char* element,
                             const oqa::XmlPosition& position) noexcept override;
    oqa::result_t Characters(const char* text, std::size_t length) noexcept override;

    std::shared_ptr<const LocalizationTable> Table() const noexcept { return m_table; }
    // The Locale attribute as written (empty when absent).
    const std::string& Locale() const noexcept { return m_locale; }

private:
    void AddEntry(const oqa::XmlAttribute* begin, const oqa::XmlAttribute* end,
                  const oqa::XmlPosition& position);

    oqa::Ptr<oqa::ITracer> m_tracer;
    std::shared_ptr<LocalizationTable> m_table;
    std::string m_locale;
};

}  // namespace fc::storage

#pragma once
// Reads the version locales file: every VersionLocale element adds its id attribute (empty
// when absent) to the list, in document order. Everything else is ignored.

#include <string>
#include <vector>

#include "framework/object_model.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"
#include "oqa/xml_parser.h"

namespace fc::storage {

class VersionLocalesFileHandler final
    : public oqa::EmbeddedObject<VersionLocalesFileHandler, oqa::IXmlHandler> {
public:
    explicit VersionLocalesFileHandler(oqa::ITracer* tracer) : m_tracer(tracer) {}

    // An id that is not valid UTF-8 fails the callback (and so the parse).
    oqa::result_t StartElement(const char* element, const oqa::XmlAttribute* begin,
                               const oqa::XmlAttribute* end,
                               const oqa::XmlPosition& position) noexcept override;
    oqa::result_t EndElement(const char* element,
                             const oqa::XmlPosition& position) noexcept override;
    oqa::result_t Characters(const char* text, std::size_t length) noexcept override;

    std::vector<std::u16string> TakeLocales() noexcept { return std::move(m_locales); }

private:
    oqa::Ptr<oqa::ITracer> m_tracer;
    std::vector<std::u16string> m_locales;
};

}  // namespace fc::storage

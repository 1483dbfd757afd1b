#pragma once
// The host's XML parser factory on expat. Registered under IXmlParserFactory::Id / Key.
// Thread-safe: parsers are independent.

#include "framework/object_model.h"
#include "oqa/tracer.h"
#include "oqa/xml_parser.h"

namespace fc::host {

class XmlParserFactory final : public oqa::Object<XmlParserFactory, oqa::IXmlParserFactory> {
public:
    // Parsers trace malformed XML to `tracer` (may be null).
    explicit XmlParserFactory(oqa::Ptr<oqa::ITracer> tracer = nullptr);

    // `handler` is borrowed: it must outlive the use of the parser.
    oqa::result_t CreateParser(oqa::IXmlHandler* handler,
                               oqa::IXmlParser** parser) noexcept override;

private:
    oqa::Ptr<oqa::ITracer> m_tracer;
};

}  // namespace fc::host

/*
 * Builds a new ExpatParser for each call, hands it the factory's tracer and gives the caller the
 * parser's reference through Detach, so the caller has to release it.
 */
#include "host/xml_parser_factory.h"

#include "framework/errors.h"
#include "host/expat_parser.h"

namespace fc::host {

XmlParserFactory::XmlParserFactory(oqa::Ptr<oqa::ITracer> tracer) : m_tracer(std::move(tracer)) {}

oqa::result_t XmlParserFactory::CreateParser(oqa::IXmlHandler* handler,
                                             oqa::IXmlParser** parser) noexcept try {
    if (!handler || !parser)
        return oqa::eInvalidArgument;
    *parser = oqa::MakeObject<ExpatParser>(handler, m_tracer).Detach();
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

}  // namespace fc::host

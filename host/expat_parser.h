#pragma once
// A streaming XML parser on expat, bound to one handler. Callbacks reach the handler in
// document order with NUL-terminated UTF-8 names and values and the position
// [byte offset, line] of the construct. External entities and external DTDs are never
// loaded; expat's protections against entity expansion stay on. Used by one thread.
//
// A handler that answers IXmlHandler2 receives locations whose line is found only when
// asked, and no character data. The parser also lends its input buffer (IXmlBufferParser), so that
// a feeder reads into expat's own buffer instead of handing over a copy.
//
// A handler's failure code stops the parser and becomes the result of the Parse or
// Finish that ran it. An exception thrown by a handler never unwinds through expat's C
// frames: it is caught in the callback, the parser is stopped, and the exception is thrown
// again from Parse or Finish once expat has returned. After any failure the parser stays
// failed: later calls return the same code.

#include <exception>
#include <memory>
#include <vector>

#include <expat.h>

#include "framework/object_model.h"
#include "oqa/tracer.h"
#include "oqa/xml_parser.h"

namespace fc::host {

// Malformed XML (and a document that ends incomplete): "Syntax error".
inline constexpr oqa::result_t kXmlSyntaxError = oqa::Code(0x80000310);
// The document expands beyond what the amplification protection allows.
inline constexpr oqa::result_t kXmlAmplificationLimit = oqa::eInsufficientResources;

class ExpatParser final : public oqa::Object<ExpatParser, oqa::IXmlParser, oqa::IXmlBufferParser> {
public:
    // `handler` is borrowed and must outlive the parser's use; `tracer` (may be null)
    // receives a level-300 line describing malformed XML.
    ExpatParser(oqa::IXmlHandler* handler, oqa::Ptr<oqa::ITracer> tracer);

    // On success *bytesParsed is the whole range; on failure the bytes taken before the
    // fault. Malformed XML: 0x80000310; out of memory: 0x80000041; amplification limit:
    // 0x8000006C; after Finish: 0x8000006A ("Invalid state").
    oqa::result_t Parse(const std::uint8_t* begin, const std::uint8_t* end,
                        std::size_t* bytesParsed) override;
    oqa::result_t Finish() override;

    // A buffer in expat's own memory; out of memory: 0x80000041; a size beyond what expat
    // takes in one piece: 0x80000046.
    oqa::result_t GetBuffer(std::size_t size, std::uint8_t** buffer) override;
    oqa::result_t ParseBuffer(std::size_t length, bool isFinal) override;

private:
    struct ParserDeleter {
        void operator()(XML_ParserStruct* parser) const noexcept { XML_ParserFree(parser); }
    };

    static void XMLCALL OnStartElement(void* self, const XML_Char* name,
                                       const XML_Char** attributes);
    static void XMLCALL OnEndElement(void* self, const XML_Char* name);
    static void XMLCALL OnCharacters(void* self, const XML_Char* text, int length);

    // Runs one handler call; a failure code or an exception stops the parser.
    template <class Call>
    void Dispatch(Call&& call) noexcept;
    void Stop(oqa::result_t code) noexcept;
    oqa::result_t Feed(const std::uint8_t* data, std::size_t size, bool isFinal,
                       std::size_t& consumed);
    void RethrowPending();
    oqa::result_t ResultOfError() noexcept;
    oqa::XmlPosition CurrentPosition() const noexcept;
    oqa::XmlLocation CurrentLocation() const noexcept;
    static std::uint32_t CurrentLine(const void* self) noexcept;

    std::unique_ptr<XML_ParserStruct, ParserDeleter> m_parser;
    oqa::IXmlHandler* m_handler;
    oqa::IXmlHandler2* m_locatingHandler = nullptr;  // the same handler, when it answers
    oqa::Ptr<oqa::ITracer> m_tracer;
    std::vector<oqa::XmlAttribute> m_attributes;
    std::exception_ptr m_pendingException;
    oqa::result_t m_stopCode = oqa::sOk;
    oqa::result_t m_failure = oqa::sOk;
    bool m_stopped = false;
    bool m_finished = false;
    std::uint64_t m_bytesFed = 0;
    std::size_t m_lentBytes = 0;  // size of the buffer GetBuffer last lent
};

}  // namespace fc::host

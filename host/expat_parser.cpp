/*
 * Pushes bytes through expat and turns its C callbacks into calls on one handler. Input arrives
 * either by Parse, which goes through Feed, or by a GetBuffer and ParseBuffer pair; Finish or a
 * final ParseBuffer ends the document. Each callback passes through Dispatch, which records a
 * handler's failure or exception and stops expat; the feeding method then picks that up once expat
 * returns. m_failure and m_finished are checked on entry, so a failed or finished parser takes no
 * more input.
 */
#include "host/expat_parser.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "framework/trace.h"
#include "host/limits.h"

namespace fc::host {
namespace {

// Fits expat's counters into 32 bits by saturating: -1, which expat gives when it has no position,
// becomes 0, and 5000000000 becomes 4294967295 instead of wrapping.
template <class T>
std::uint32_t Clamp32(T value) noexcept {
    if (value < 0)
        return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(value), std::numeric_limits<std::uint32_t>::max()));
}

// Must run before the first byte is parsed, because expat ignores a change to parameter entity
// parsing after that.
void Harden(XML_Parser parser) noexcept {
    // Neither an external DTD nor parameter entities are ever read; with no external
    // entity handler, external general entities are not loaded either.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // The protections are on by default; setting them states the limits and keeps them
    // on whatever the library's defaults become. A library built without them returns
    // false here and has nothing to protect (it expands no entities of a DTD).
#if defined(FCAT_HAVE_XML_ENTITY_AMPLIFICATION_LIMIT)
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, kXmlMaxAmplification);
    // The ratio is enforced only beyond this threshold, so a small document with a high ratio is
    // not refused.
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, kXmlAmplificationThreshold);
#endif
#if defined(FCAT_HAVE_XML_ALLOC_TRACKER)
    XML_SetAllocTrackerMaximumAmplification(parser, kXmlMaxAmplification);
    XML_SetAllocTrackerActivationThreshold(parser, kXmlAllocationThreshold);
#endif
#if defined(FCAT_HAVE_XML_SET_REPARSE_DEFERRAL)
    // Guards against quadratic reparsing of a large token fed in many small chunks.
    XML_SetReparseDeferralEnabled(parser, XML_TRUE);
#endif
}

}  // namespace

ExpatParser::ExpatParser(oqa::IXmlHandler* handler, oqa::Ptr<oqa::ITracer> tracer)
    : m_parser(XML_ParserCreate(nullptr)), m_handler(handler), m_tracer(std::move(tracer)) {
    // Expat reports a failed creation only by returning null.
    if (!m_parser)
        throw std::bad_alloc();
    XML_Parser parser = m_parser.get();
    Harden(parser);
    // Expat hands this pointer back to the callbacks, so the object must stay at one address while
    // the parser lives.
    XML_SetUserData(parser, this);
    void* locating = nullptr;
    if (handler && handler->QueryInterface(oqa::IXmlHandler2::Id, &locating) == oqa::sOk &&
        locating) {
        m_locatingHandler = static_cast<oqa::IXmlHandler2*>(locating);
        // Borrowed like the handler itself: give back what the lookup may have counted.
        m_locatingHandler->Release();
    } else {
        XML_SetCharacterDataHandler(parser, &OnCharacters);
    }
    XML_SetElementHandler(parser, &OnStartElement, &OnEndElement);
}

// Every handler call goes through here, so that the lambdas in the callbacks may throw, for
// instance when the attribute list cannot grow.
template <class Call>
void ExpatParser::Dispatch(Call&& call) noexcept {
    // Expat may still deliver an event or two after XML_StopParser.
    if (m_stopped)
        return;
    try {
        const oqa::result_t code = call();
        if (OQA_FAILED(code))
            Stop(code);
    } catch (...) {
        // Unwinding through expat's C frames is undefined: keep the exception and throw it
        // again once XML_Parse has returned.
        m_pendingException = std::current_exception();
        Stop(oqa::eUnexpected);
    }
}

// Records the code before stopping. XML_FALSE makes the stop final: XML_Parse then fails with
// XML_ERROR_ABORTED, which ResultOfError translates back into m_stopCode.
void ExpatParser::Stop(oqa::result_t code) noexcept {
    m_stopped = true;
    m_stopCode = code;
    XML_StopParser(m_parser.get(), XML_FALSE);
}

oqa::XmlPosition ExpatParser::CurrentPosition() const noexcept {
    return {Clamp32(XML_GetCurrentByteIndex(m_parser.get())),
            Clamp32(XML_GetCurrentLineNumber(m_parser.get()))};
}

// A static function over an untyped pointer, so that XmlLocation can carry it together with the
// parser. It reads the parser's position at the time of the call, so it gives the construct's line
// only while that construct's callback is running.
std::uint32_t ExpatParser::CurrentLine(const void* self) noexcept {
    return Clamp32(XML_GetCurrentLineNumber(static_cast<const ExpatParser*>(self)->m_parser.get()));
}

oqa::XmlLocation ExpatParser::CurrentLocation() const noexcept {
    return {Clamp32(XML_GetCurrentByteIndex(m_parser.get())), &CurrentLine, this};
}

// Expat passes names and values alternately, ended by a null: a, 1, b, 2, null becomes two
// entries. The strings belong to expat and last only for the callback, so a handler must copy what
// it keeps.
void XMLCALL ExpatParser::OnStartElement(void* self, const XML_Char* name,
                                         const XML_Char** attributes) {
    auto* parser = static_cast<ExpatParser*>(self);
    parser->Dispatch([&] {
        // Clearing keeps the vector's capacity, so later elements seldom allocate.
        parser->m_attributes.clear();
        for (const XML_Char** pair = attributes; pair[0]; pair += 2)
            parser->m_attributes.push_back({pair[0], pair[1]});
        const oqa::XmlAttribute* begin = parser->m_attributes.data();
        const oqa::XmlAttribute* end = begin + parser->m_attributes.size();
        if (parser->m_locatingHandler) {
            return parser->m_locatingHandler->StartElementAt(name, begin, end,
                                                             parser->CurrentLocation());
        }
        return parser->m_handler->StartElement(name, begin, end, parser->CurrentPosition());
    });
}

void XMLCALL ExpatParser::OnEndElement(void* self, const XML_Char* name) {
    auto* parser = static_cast<ExpatParser*>(self);
    parser->Dispatch([&] {
        if (parser->m_locatingHandler)
            return parser->m_locatingHandler->EndElementAt(name, parser->CurrentLocation());
        return parser->m_handler->EndElement(name, parser->CurrentPosition());
    });
}

// The text is not NUL-terminated, and expat may split one run of text over several calls. This
// callback is registered only when the handler does not answer IXmlHandler2.
void XMLCALL ExpatParser::OnCharacters(void* self, const XML_Char* text, int length) {
    auto* parser = static_cast<ExpatParser*>(self);
    parser->Dispatch(
        [&] { return parser->m_handler->Characters(text, static_cast<std::size_t>(length)); });
}

// Call right after a failed parse, while expat still holds the error and its position. Only errors
// that reach the default case are traced; the others already have a precise result code.
oqa::result_t ExpatParser::ResultOfError() noexcept {
    const XML_Error error = XML_GetErrorCode(m_parser.get());
    switch (error) {
        case XML_ERROR_ABORTED:
            // An abort normally comes from Stop, whose code is the handler's own, or eUnexpected
            // for an exception.
            return m_stopped ? m_stopCode : oqa::eUnexpected;
        case XML_ERROR_NO_MEMORY:
            return oqa::eOutOfMemory;
        case XML_ERROR_AMPLIFICATION_LIMIT_BREACH:
            return kXmlAmplificationLimit;
        case XML_ERROR_FINISHED:
            return oqa::eInvalidState;
        default:
            break;
    }
    oqa::TraceRecord(m_tracer.Get(), oqa::trace_level::Error)
        << "XML error: " << XML_ErrorString(error) << " at line "
        << static_cast<std::uint64_t>(XML_GetCurrentLineNumber(m_parser.get())) << ", column "
        << static_cast<std::uint64_t>(XML_GetCurrentColumnNumber(m_parser.get())) << ", offset "
        << static_cast<std::int64_t>(XML_GetCurrentByteIndex(m_parser.get()));
    return kXmlSyntaxError;
}

// Cuts the input into pieces that expat accepts. If the limit were 4, 10 bytes would go in as 4, 4
// and 2, and only the last could carry the final flag.
oqa::result_t ExpatParser::Feed(const std::uint8_t* data, std::size_t size, bool isFinal,
                                std::size_t& consumed) {
    static constexpr char kNothing[] = "";
    consumed = 0;
    // The body runs at least once, so that Finish, which passes no bytes, still delivers the final
    // flag to expat.
    do {
        const std::size_t piece = std::min(size - consumed, kXmlMaxPieceBytes);
        const bool last = isFinal && consumed + piece == size;
        const char* bytes = piece ? reinterpret_cast<const char*>(data + consumed) : kNothing;
        const XML_Status status =
            XML_Parse(m_parser.get(), bytes, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE);
        // Comes before the status check, so that a handler's exception reaches the caller instead
        // of the abort it caused.
        RethrowPending();
        if (status != XML_STATUS_OK) {
            const XML_Index at = XML_GetCurrentByteIndex(m_parser.get());
            // Expat's offset counts from the start of the document, so the bytes of earlier pieces
            // are subtracted. With 1000 fed before, an error at 1010 adds 10; one at 990, in a
            // token begun earlier, adds 0. The result never exceeds the piece.
            const auto errorAt = at < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(at);
            consumed += static_cast<std::size_t>(
                std::min<std::uint64_t>(errorAt > m_bytesFed ? errorAt - m_bytesFed : 0, piece));
            m_failure = ResultOfError();
            return m_failure;
        }
        consumed += piece;
        m_bytesFed += piece;
    } while (consumed < size);
    return oqa::sOk;
}

void ExpatParser::RethrowPending() {
    if (m_pendingException) {
        // Set before throwing, so that later calls return eUnexpected. The exchange empties the
        // pointer, so the exception is thrown only once.
        m_failure = oqa::eUnexpected;
        std::rethrow_exception(std::exchange(m_pendingException, nullptr));
    }
}

oqa::result_t ExpatParser::GetBuffer(std::size_t size, std::uint8_t** buffer) {
    if (!buffer)
        return oqa::eInvalidArgument;
    *buffer = nullptr;
    if (OQA_FAILED(m_failure))
        return m_failure;
    if (m_finished)
        return oqa::eInvalidState;
    if (size > kXmlMaxPieceBytes)
        return oqa::eInvalidArgument;
    void* memory = XML_GetBuffer(m_parser.get(), static_cast<int>(size));
    if (!memory)
        return oqa::eOutOfMemory;
    *buffer = static_cast<std::uint8_t*>(memory);
    // Remembered so that ParseBuffer can refuse a length beyond the memory lent.
    m_lentBytes = size;
    return oqa::sOk;
}

oqa::result_t ExpatParser::ParseBuffer(std::size_t length, bool isFinal) {
    if (OQA_FAILED(m_failure))
        return m_failure;
    if (m_finished)
        return oqa::eInvalidState;
    // The exchange ends the loan even when the call is refused: after lending 4096 bytes, a length
    // of 4097 fails and GetBuffer must be called again.
    if (length > std::exchange(m_lentBytes, 0))
        return oqa::eInvalidArgument;
    // A final piece also spares expat its scan for line and column over the whole piece,
    // which it does after every piece that is not the last.
    m_finished = isFinal;
    const XML_Status status =
        XML_ParseBuffer(m_parser.get(), static_cast<int>(length), isFinal ? XML_TRUE : XML_FALSE);
    RethrowPending();
    if (status != XML_STATUS_OK) {
        m_failure = ResultOfError();
        return m_failure;
    }
    // Keeps offsets right when a caller mixes this path with Parse, since Feed subtracts this
    // count.
    m_bytesFed += length;
    return oqa::sOk;
}

oqa::result_t ExpatParser::Parse(const std::uint8_t* begin, const std::uint8_t* end,
                                 std::size_t* bytesParsed) {
    // Two null pointers form a valid empty range; a null begin with a real end does not.
    if (!bytesParsed || (!begin && end) || end < begin)
        return oqa::eInvalidArgument;
    *bytesParsed = 0;
    m_lentBytes = 0;  // XML_Parse may move expat's buffer
    if (OQA_FAILED(m_failure))
        return m_failure;
    if (m_finished)
        return oqa::eInvalidState;
    // Never final, so a token cut off at the end of the range waits for more input.
    return Feed(begin, static_cast<std::size_t>(end - begin), false, *bytesParsed);
}

oqa::result_t ExpatParser::Finish() {
    m_lentBytes = 0;
    if (OQA_FAILED(m_failure))
        return m_failure;
    if (m_finished)
        return oqa::eInvalidState;
    std::size_t consumed = 0;
    // Set before feeding, so that the document counts as ended even if a handler throws during
    // this last step.
    m_finished = true;
    return Feed(nullptr, 0, true, consumed);
}

}  // namespace fc::host

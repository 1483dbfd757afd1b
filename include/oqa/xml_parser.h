#pragma once
// The host's streaming XML parser. The module pushes a document in chunks; the parser
// calls back into a handler in document order with NUL-terminated UTF-8 names and values.
//
// Threads: a parser and its handler belong to one document on one thread; the factory
// may make parsers on several threads at once.

#include <cstddef>
#include <cstdint>

#include "oqa/object.h"

namespace oqa {

struct XmlAttribute {
    const char* name;
    const char* value;
};

// Where an element stands; the module only prints the two numbers ([byte offset, line]
// with the reference host).
struct XmlPosition {
    std::uint32_t first;
    std::uint32_t second;
};

// Handlers are members of their reading object: AddRef/Release do nothing. A handler
// method may throw: the exception leaves through the parser's Parse or Finish (the
// parser never lets it unwind through its own C frames and rethrows it on return).
struct IXmlHandler : IObject {
    static constexpr InterfaceId Id = 0x95AB7895;
    // Attributes are the range [begin, end) in document order.
    virtual result_t StartElement(const char* element, const XmlAttribute* begin,
                                  const XmlAttribute* end,
                                  const XmlPosition& position) = 0;  // slot 3
    virtual result_t EndElement(const char* element,
                                const XmlPosition& position) = 0;  // slot 4
    // Character data; the module's handlers ignore it.
    virtual result_t Characters(const char* text, std::size_t length) = 0;  // slot 5

protected:
    ~IXmlHandler() = default;
};

// Where an element stands, for handlers that ask for the line only when they report it:
// the byte offset is exact and cheap; the line is found by the parser on request, and only
// while the callback that received the location runs.
class XmlLocation {
public:
    using LineFunction = std::uint32_t (*)(const void* context) noexcept;

    constexpr XmlLocation(std::uint32_t offset, LineFunction line, const void* context) noexcept
        : m_offset(offset), m_line(line), m_context(context) {}
    // A location whose line is already known.
    explicit constexpr XmlLocation(const XmlPosition& position) noexcept
        : m_offset(position.first), m_line(&KnownLine), m_context(&position) {}

    std::uint32_t Offset() const noexcept { return m_offset; }
    std::uint32_t Line() const noexcept { return m_line(m_context); }
    XmlPosition Position() const noexcept { return {m_offset, Line()}; }

private:
    static std::uint32_t KnownLine(const void* position) noexcept {
        return static_cast<const XmlPosition*>(position)->second;
    }

    std::uint32_t m_offset;
    LineFunction m_line;
    const void* m_context;
};

// A handler that takes locations and no character data (an id of our own). A parser that
// finds it by QueryInterface calls these slots instead of slots 3 and 4, with the same
// elements and attributes, and never slot 5; Position() of the location is the position
// slots 3 and 4 would receive.
struct IXmlHandler2 : IXmlHandler {
    static constexpr InterfaceId Id = 0x1C6F30A9;
    using Extends = IXmlHandler;
    virtual result_t StartElementAt(const char* element, const XmlAttribute* begin,
                                    const XmlAttribute* end,
                                    const XmlLocation& location) = 0;                     // slot 6
    virtual result_t EndElementAt(const char* element, const XmlLocation& location) = 0;  // slot 7

protected:
    ~IXmlHandler2() = default;
};

struct IXmlParser : IObject {
    static constexpr InterfaceId Id = 0x7C3F9A21;
    // Consumes [begin, end) as the next piece of the document; *bytesParsed is the number
    // of bytes taken (the whole range on success). A handler's failure code stops the
    // parser and is returned.
    virtual result_t Parse(const std::uint8_t* begin, const std::uint8_t* end,
                           std::size_t* bytesParsed) = 0;  // slot 3
    // Ends the document; anything left open or incomplete is a failure.
    virtual result_t Finish() = 0;  // slot 4

protected:
    ~IXmlParser() = default;
};

// A parser that lends its own input buffer (an id of our own, found by QueryInterface on
// an IXmlParser), so that a feeder reads the document straight into the parser without a
// copy. The same document may mix these calls with Parse; Finish ends it either way.
struct IXmlBufferParser : IObject {
    static constexpr InterfaceId Id = 0x4E52B0D7;
    // A buffer of at least `size` bytes for the next piece of the document, valid until the
    // next call on the parser; on failure *buffer is null.
    virtual result_t GetBuffer(std::size_t size, std::uint8_t** buffer) = 0;  // slot 3
    // Consumes the first `length` bytes written into the buffer as the next piece, with
    // the results of Parse; with `isFinal` the piece is the last one and the call also
    // does what Finish does (a parser that knows the end need not track where it is).
    virtual result_t ParseBuffer(std::size_t length, bool isFinal) = 0;  // slot 4

protected:
    ~IXmlBufferParser() = default;
};

struct IXmlParserFactory : IObject {
    static constexpr InterfaceId Id = 0xD32E6718;
    static constexpr oqa::ServiceKey Key = 0x36AD6FA4;
    // A new parser bound to the handler (borrowed: it must outlive the parser's use).
    virtual result_t CreateParser(IXmlHandler* handler,
                                  IXmlParser** parser) noexcept = 0;  // slot 3

protected:
    ~IXmlParserFactory() = default;
};

}  // namespace oqa

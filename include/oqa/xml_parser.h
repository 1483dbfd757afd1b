#pragma once
// The host's streaming XML parser. The module pushes a document in chunks; the parser
// calls back into a handler in document order with NUL-terminated UTF-8 names and values.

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

struct IXmlParserFactory : IObject {
    static constexpr InterfaceId Id = 0xD32E6718;
    static constexpr oqa::ServiceKey Key = 0x36AD6FA4;
    // A new parser bound to the handler (borrowed: it must outlive the parser's use).
    virtual result_t CreateParser(IXmlHandler* handler, IXmlParser** parser) noexcept = 0;  // 3

protected:
    ~IXmlParserFactory() = default;
};

}  // namespace oqa

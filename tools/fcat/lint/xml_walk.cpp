/*
 * Runs expat over the bytes of a SourceFile and turns its C callbacks into calls on an XmlVisitor.
 * WalkXml hands the parser a pointer to a WalkState, through which OnStart and OnEnd reach the
 * visitor, the depth and the current byte offset. Tags seen before an error have already been
 * reported to the visitor when the failure is returned.
 */
#include "fcat/lint/xml_walk.h"

#include <climits>
#include <memory>

#include <expat.h>

namespace fcat::lint {
namespace {

struct WalkState {
    XML_Parser parser;
    XmlVisitor& visitor;
    std::size_t depth = 0;
};

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& state = *static_cast<WalkState*>(data);
    std::vector<XmlAttributePair> pairs;
    // Expat passes names and values alternately in one array that ends with a null pointer. The
    // pairs only view expat's memory, so a visitor that keeps a name or value after Start returns
    // must copy it.
    for (const XML_Char** a = attributes; a[0] && a[1]; a += 2)
        pairs.push_back({a[0], a[1]});
    const XmlElement element(name, std::move(pairs),
                             static_cast<std::size_t>(XML_GetCurrentByteIndex(state.parser)));
    // The visitor gets the depth before the increment: 0 for the root, 1 for its children. OnEnd
    // undoes the increment.
    state.visitor.Start(element, state.depth++);
}

void OnEnd(void* data, const XML_Char* name) {
    auto& state = *static_cast<WalkState*>(data);
    --state.depth;
    state.visitor.End(name, static_cast<std::size_t>(XML_GetCurrentByteIndex(state.parser)));
}

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const noexcept { XML_ParserFree(parser); }
};

}  // namespace

std::optional<std::string_view> XmlElement::Find(std::string_view name) const noexcept {
    for (const XmlAttributePair& pair : m_attributes)
        if (pair.name == name)
            return pair.value;
    return std::nullopt;
}

std::optional<XmlFailure> WalkXml(const SourceFile& file, XmlVisitor& visitor) {
    // A null encoding lets expat take the encoding from the document itself.
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
    if (!parser)
        return XmlFailure{0, "out of memory"};
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    WalkState state{parser.get(), visitor};
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), &OnStart, &OnEnd);

    std::string_view bytes = file.Bytes();
    // Fed in pieces that fit expat's int length.
    constexpr std::size_t kPiece = 1u << 30;
    // The body runs at least once, so an empty file still reaches expat as a final piece and is
    // reported as an error. A file of 2.5 GiB goes in as 1, 1 and 0.5 GiB, with only the third
    // marked last.
    do {
        const std::size_t size = std::min(bytes.size(), kPiece);
        const bool last = size == bytes.size();
        if (XML_Parse(parser.get(), bytes.data(), static_cast<int>(size), last) != XML_STATUS_OK) {
            const XML_Index at = XML_GetCurrentByteIndex(parser.get());
            // Expat gives -1 when it has no position, which becomes offset 0.
            return XmlFailure{at < 0 ? 0 : static_cast<std::size_t>(at),
                              std::string("not well-formed XML: ") +
                                  XML_ErrorString(XML_GetErrorCode(parser.get()))};
        }
        bytes.remove_prefix(size);
    } while (!bytes.empty());
    return std::nullopt;
}

}  // namespace fcat::lint

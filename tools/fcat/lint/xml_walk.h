#pragma once
// The lint pass's own walk over one XML file with expat: start and end tags with their
// byte offsets, in document order. Nothing here knows the package format.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fcat/lint/source_file.h"

namespace fcat::lint {

struct XmlAttributePair {
    std::string_view name;
    std::string_view value;
};

class XmlElement {
public:
    XmlElement(std::string_view name, std::vector<XmlAttributePair> attributes, std::size_t offset)
        : m_name(name), m_attributes(std::move(attributes)), m_offset(offset) {}

    std::string_view Name() const noexcept { return m_name; }
    const std::vector<XmlAttributePair>& Attributes() const noexcept { return m_attributes; }
    // The first attribute of that name, as the module's handlers take it.
    std::optional<std::string_view> Find(std::string_view name) const noexcept;
    // Byte offset of the '<' of the start tag.
    std::size_t Offset() const noexcept { return m_offset; }

private:
    std::string_view m_name;
    std::vector<XmlAttributePair> m_attributes;
    std::size_t m_offset;
};

class XmlVisitor {
public:
    virtual void Start(const XmlElement& element, std::size_t depth) = 0;
    virtual void End(std::string_view name, std::size_t offset) = 0;

protected:
    ~XmlVisitor() = default;
};

struct XmlFailure {
    std::size_t offset;
    std::string message;
};

// Walks the whole file; a file that is not well-formed stops the walk there.
std::optional<XmlFailure> WalkXml(const SourceFile& file, XmlVisitor& visitor);

}  // namespace fcat::lint

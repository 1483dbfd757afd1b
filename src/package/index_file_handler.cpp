/*
 * Collects the data of a package's index file from start-element callbacks, writing straight into
 * three objects of the caller. StartElement is the guard that turns exceptions into result codes,
 * and HandleElement does the work. Nesting is not tracked, so the end and text callbacks have
 * nothing to do. Whatever was written before a failing element stays in the results.
 */
#include "package/index_file_handler.h"

#include <cstring>

#include "framework/errors.h"
#include "framework/interface_lookup.h"
#include "framework/text.h"
#include "framework/trace.h"
#include "package/package_version.h"
#include "package/xml_attributes.h"
#include "values/lexical_cast.h"

namespace fc::storage {

// The tracer is held as a plain pointer and the results as references, so all four must outlive
// the handler.
IndexFileHandler::IndexFileHandler(oqa::ITracer* tracer,
                                   std::vector<std::u16string>& categoryFileNames,
                                   BasesVersion& basesVersion, AliasesStorage& aliases) noexcept
    : m_tracer(tracer),
      m_categoryFileNames(categoryFileNames),
      m_basesVersion(basesVersion),
      m_aliases(aliases) {}

oqa::result_t IndexFileHandler::StartElement(const char* element, const oqa::XmlAttribute* begin,
                                             const oqa::XmlAttribute* end,
                                             const oqa::XmlPosition& position) try {
    HandleElement(element, begin, end);
    return oqa::sOk;
} catch (...) {
    oqa::TraceRecord(m_tracer, oqa::trace_level::Error)
        << "StartElement failed! Xml element: "
        << oqa::DescribeElement(element, position.first, position.second);
    // The conversion is given no tracer; the record above is what this handler traces for the
    // failure.
    return oqa::ResultFromCurrentException(nullptr);
}

void IndexFileHandler::HandleElement(const char* element, const oqa::XmlAttribute* begin,
                                     const oqa::XmlAttribute* end) {
    const XmlAttributes attributes(begin, end);
    if (std::strcmp(element, "Link") == 0) {
        // File order is kept and repeats are not removed, so a file linked twice is listed twice.
        m_categoryFileNames.push_back(oqa::Utf8ToUtf16OrThrow(attributes.Get("file")));
    } else if (std::strcmp(element, "Description") == 0) {
        // Without the attribute the date is left as it was, which ReadIndexFile later tests for 0.
        // When several Description elements carry it, the last one wins.
        if (const char* version = attributes.Find("PackageVersion")) {
            m_basesVersion.releaseDate = ParsePackageVersion(version);
        }
    } else if (std::strcmp(element, "Alias") == 0) {
        const char* name = attributes.Get("Name");
        const char* value = attributes.Get("Value");
        // The value is converted before Add is entered, so an exception from the conversion adds
        // no alias.
        m_aliases.Add(name, LexicalCastToUInt32(value));
    }
}

oqa::result_t IndexFileHandler::EndElement(const char*, const oqa::XmlPosition&) {
    return oqa::sOk;
}

oqa::result_t IndexFileHandler::Characters(const char*, std::size_t) {
    return oqa::sOk;
}

}  // namespace fc::storage

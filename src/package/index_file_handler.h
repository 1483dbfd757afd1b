#pragma once
// The handler that reads a package's index file: the category file names (Link), the
// release date (Description/PackageVersion) and the aliases (Alias). Elements are
// recognised by name wherever they stand; everything else is ignored.

#include <string>
#include <vector>

#include "fc/category_source2.h"
#include "framework/object_model.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"
#include "oqa/xml_parser.h"
#include "package/aliases_storage.h"

namespace fc::storage {

class IndexFileHandler final : public oqa::EmbeddedObject<IndexFileHandler, oqa::IXmlHandler> {
public:
    // The three results are borrowed and filled while the parser runs.
    IndexFileHandler(oqa::ITracer* tracer, std::vector<std::u16string>& categoryFileNames,
                     BasesVersion& basesVersion, AliasesStorage& aliases) noexcept;

    // Never throws: a failure is traced and returned, which stops the parser.
    oqa::result_t StartElement(const char* element, const oqa::XmlAttribute* begin,
                               const oqa::XmlAttribute* end,
                               const oqa::XmlPosition& position) override;
    oqa::result_t EndElement(const char* element, const oqa::XmlPosition& position) override;
    oqa::result_t Characters(const char* text, std::size_t length) override;

private:
    void HandleElement(const char* element, const oqa::XmlAttribute* begin,
                       const oqa::XmlAttribute* end);

    oqa::ITracer* m_tracer;
    std::vector<std::u16string>& m_categoryFileNames;
    BasesVersion& m_basesVersion;
    AliasesStorage& m_aliases;
};

}  // namespace fc::storage

#pragma once
// The handler of one category file: categories (id, name, description), their child links
// and, through the rule handler it extends, their rules. A new handler is made per file.

#include <memory>

#include "package/data_index.h"
#include "package/rule_xml_handler.h"

namespace fc::storage {

class IndexConstructHandler final : public RuleXmlHandlerWithFilterByVersion {
public:
    // `index` is borrowed and filled while the parser runs.
    IndexConstructHandler(oqa::ITracer* tracer, std::shared_ptr<const AliasesStorage> aliases,
                          IRuleFactory* ruleFactory, IExpressionFactory2* expressionFactory,
                          DataIndex& index);
    // Builds the rules with `builder` (borrowed).
    IndexConstructHandler(oqa::ITracer* tracer, std::shared_ptr<const AliasesStorage> aliases,
                          RuleBuilder& builder, DataIndex& index);
    ~IndexConstructHandler() = default;

    oqa::result_t StartElementAt(const char* element, const oqa::XmlAttribute* begin,
                                 const oqa::XmlAttribute* end,
                                 const oqa::XmlLocation& position) override;
    oqa::result_t EndElementAt(const char* element, const oqa::XmlLocation& position) override;

private:
    oqa::result_t HandleCategoryElement(const char* element, const oqa::XmlAttribute* begin,
                                        const oqa::XmlAttribute* end,
                                        const oqa::XmlLocation& position);
    void StartCategory(const oqa::XmlAttribute* begin, const oqa::XmlAttribute* end,
                       const oqa::XmlLocation& position);
    void AddChildLink(const oqa::XmlAttribute* begin, const oqa::XmlAttribute* end,
                      const oqa::XmlLocation& position);

    DataIndex& m_index;
    // The category defined last before the current element; null after a duplicate.
    CategoryRecord* m_currentCategory = nullptr;
};

}  // namespace fc::storage

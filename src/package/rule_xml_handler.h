#pragma once
// The reader of rules (Criteria elements) in category files: a stack machine that builds
// expressions bottom-up through the expression factory as elements close, and makes a rule
// of each finished Criteria through the rule factory.
//
// Operand order, as the factories receive it: And/Or get (later, earlier); AndN/OrN the
// list from the last-written operand to the first; number lists a left-deep chain in
// document order.

#include <cstdint>
#include <memory>
#include <vector>

#include "fc/expression.h"
#include "fc/rule.h"
#include "oqa/object_model.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"
#include "oqa/xml_parser.h"
#include "package/aliases_storage.h"
#include "rules/fields.h"
#include "rules/rule_builder.h"
#include "rules/value_parsing.h"

namespace fc::storage {

class RuleXmlHandler : public oqa::EmbeddedObject<RuleXmlHandler, oqa::IXmlHandler2> {
public:
    // All pointers are borrowed and must outlive the handler. Builds through the factories.
    RuleXmlHandler(oqa::ITracer* tracer, std::shared_ptr<const AliasesStorage> aliases,
                   IRuleFactory* ruleFactory, IExpressionFactory2* expressionFactory);
    // Builds with `builder` (borrowed).
    RuleXmlHandler(oqa::ITracer* tracer, std::shared_ptr<const AliasesStorage> aliases,
                   RuleBuilder& builder);

    // A failure (traced at level 300) is returned and stops the parser; a failing factory
    // call while an element closes throws CheckResultFailedException.
    oqa::result_t StartElementAt(const char* element, const oqa::XmlAttribute* begin,
                                 const oqa::XmlAttribute* end,
                                 const oqa::XmlLocation& position) override;
    oqa::result_t EndElementAt(const char* element, const oqa::XmlLocation& position) override;
    oqa::result_t Characters(const char* text, std::size_t length) override;

    // For parsers that give positions: the same, at a location with a known line.
    oqa::result_t StartElement(const char* element, const oqa::XmlAttribute* begin,
                               const oqa::XmlAttribute* end,
                               const oqa::XmlPosition& position) final {
        return StartElementAt(element, begin, end, oqa::XmlLocation(position));
    }
    oqa::result_t EndElement(const char* element, const oqa::XmlPosition& position) final {
        return EndElementAt(element, oqa::XmlLocation(position));
    }

    // The rule of the last completed Criteria (one reference): 0, or 1 when there is none.
    oqa::result_t GetRule(oqa::Ptr<IRule>& rule) const noexcept;

protected:
    ~RuleXmlHandler() = default;

private:
    RuleXmlHandler(oqa::ITracer* tracer, std::shared_ptr<const AliasesStorage> aliases,
                   std::unique_ptr<RuleBuilder> ownBuilder);

protected:
    oqa::ITracer* Tracer() const noexcept { return m_tracer; }
    const RuleBuilder& Builder() const noexcept { return m_builder; }

private:
    struct StackEntry {
        IExpression* expression;  // the builder's, valid until the rule is made
        std::size_t depth;        // levels of logical nodes on the deepest path below and at it
    };
    // One open AndN or OrN: the operands counted so far and the stack height at its start.
    struct OperandGroup {
        std::uint32_t count;
        std::size_t stackBase;
    };

    oqa::result_t HandleOperation(const OperationDescriptor& operation, const char* element,
                                  const oqa::XmlAttribute* begin, const oqa::XmlAttribute* end,
                                  const oqa::XmlLocation& position);
    oqa::result_t EndBinary(Connective connective, const char* element,
                            const oqa::XmlLocation& position);
    oqa::result_t EndNot(const char* element, const oqa::XmlLocation& position);
    oqa::result_t EndGroup(Connective connective, const char* element,
                           const oqa::XmlLocation& position);
    oqa::result_t FinishRule();

    void Push(IExpression* expression, std::size_t depth);
    StackEntry Pop();
    oqa::result_t RefuseDepth(std::size_t depth, const char* element,
                              const oqa::XmlLocation& position);

    oqa::ITracer* m_tracer;
    oqa::Ptr<IRule> m_currentRule;
    std::int32_t m_currentRuleWeight = 0;
    std::vector<StackEntry> m_expressionStack;
    std::shared_ptr<const AliasesStorage> m_aliases;
    AliasLookup m_aliasLookup;
    std::unique_ptr<RuleBuilder> m_ownBuilder;
    RuleBuilder& m_builder;
    std::vector<OperandGroup> m_operandCounters;
    std::vector<IExpression*> m_operands;  // reused by EndGroup
};

// Refuses (ResultCodeException 0x80000046) a text longer than the cache file can hold.
void RefuseOversizedText(std::size_t bytes);

// Skips every Criteria whose Version is above the supported format version 1, with all its
// content (up to the first Criteria end tag met).
class RuleXmlHandlerWithFilterByVersion : public RuleXmlHandler {
public:
    using RuleXmlHandler::RuleXmlHandler;

    oqa::result_t StartElementAt(const char* element, const oqa::XmlAttribute* begin,
                                 const oqa::XmlAttribute* end,
                                 const oqa::XmlLocation& position) override;
    oqa::result_t EndElementAt(const char* element, const oqa::XmlLocation& position) override;

    bool IsSkipping() const noexcept { return m_skipping; }

protected:
    ~RuleXmlHandlerWithFilterByVersion() = default;

private:
    bool m_skipping = false;
};

}  // namespace fc::storage

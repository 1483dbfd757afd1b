#include "package/rule_xml_handler.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "oqa/check.h"
#include "oqa/errors.h"
#include "oqa/interface_lookup.h"
#include "oqa/limits.h"
#include "oqa/trace.h"
#include "package/scan_int.h"
#include "package/trace_origins.h"
#include "package/xml_attributes.h"
#include "rules/expression_builder.h"
#include "rules/fields.h"
#include "rules/lexical_cast.h"

namespace fc::storage {

namespace {

// The rule format version this reader understands; newer Criteria are skipped.
constexpr std::uint32_t kSupportedCriteriaVersion = 1;

bool Is(const char* element, const char* name) noexcept {
    return std::strcmp(element, name) == 0;
}

// "%d" of the weight attribute; anything but one number gives 0.
std::int32_t ReadWeight(const char* text) noexcept {
    if (!text)
        return 0;
    std::size_t pos = 0;
    return ScanInt32(text, pos).value_or(0);
}

bool IsNumberList(ExpressionShape shape) noexcept {
    return shape == ExpressionShape::NumberInList || shape == ExpressionShape::NumberNotInList;
}

}  // namespace

RuleXmlHandler::RuleXmlHandler(oqa::ITracer* tracer, std::shared_ptr<const AliasesStorage> aliases,
                               IRuleFactory* ruleFactory, IExpressionFactory2* expressionFactory)
    : m_tracer(tracer),
      m_aliases(std::move(aliases)),
      m_ruleFac(ruleFactory),
      m_exprFac(expressionFactory) {
    if (m_aliases) {
        m_aliasLookup = [aliases = m_aliases.get()](std::string_view name) {
            return aliases->Find(name);
        };
    }
}

oqa::result_t RuleXmlHandler::StartElement(const char* element, const oqa::XmlAttribute* begin,
                                           const oqa::XmlAttribute* end,
                                           const oqa::XmlPosition& position) try {
    if (Is(element, "Criteria")) {
        m_currentRuleWeight = ReadWeight(XmlAttributes(begin, end).Find("weight"));
    } else if (Is(element, "AndN") || Is(element, "OrN")) {
        m_operandCounters.push_back({0, m_expressionStack.size()});
    } else if (FindOperation(element)) {
        return HandleOperation(element, begin, end, position);
    }
    return oqa::sOk;
} catch (...) {
    oqa::TraceRecord(m_tracer, oqa::trace_level::Error)
        << "Rule handler -> Failed to process xml mode: "
        << oqa::DescribeElement(element, position.first, position.second);
    return oqa::ResultFromCurrentException(m_tracer);
}

oqa::result_t RuleXmlHandler::HandleOperation(const char* element, const oqa::XmlAttribute* begin,
                                              const oqa::XmlAttribute* end,
                                              const oqa::XmlPosition& position) {
    const XmlAttributes attributes(begin, end);
    const FieldDescriptor& field = RequireField(attributes.Get("field"));
    const ExpressionPlan plan = PlanExpression(*FindOperation(element), field);
    const std::string_view value = attributes.Get("value");
    std::optional<std::string_view> delimiter;
    if (const char* text = attributes.Find("delimiter"))
        delimiter = text;

    // A number list becomes a chain one level deeper per further element; refuse a chain
    // too deep before it is built, since building and releasing it recurse per level.
    std::size_t depth = 0;
    if (IsNumberList(plan.shape)) {
        depth = SplitValueList(value, delimiter.value_or(kDefaultListDelimiters)).size() - 1;
        if (depth > oqa::kMaxExpressionDepth)
            return RefuseDepth(depth, element, position);
    }

    Push(BuildExpression(*m_exprFac, plan, value, delimiter, m_aliasLookup), depth);
    if (!m_operandCounters.empty())
        ++m_operandCounters.back().count;
    return oqa::sOk;
}

oqa::result_t RuleXmlHandler::EndElement(const char* element, const oqa::XmlPosition& position) {
    if (Is(element, "Criteria"))
        return FinishRule();
    if (Is(element, "And"))
        return EndBinary(true, element, position);
    if (Is(element, "Or"))
        return EndBinary(false, element, position);
    if (Is(element, "Not"))
        return EndNot(element, position);
    if (Is(element, "AndN"))
        return EndGroup(true, element, position);
    if (Is(element, "OrN"))
        return EndGroup(false, element, position);
    return oqa::sOk;
}

oqa::result_t RuleXmlHandler::Characters(const char*, std::size_t) {
    return oqa::sOk;
}

oqa::result_t RuleXmlHandler::EndBinary(bool isAnd, const char* element,
                                        const oqa::XmlPosition& position) {
    if (m_expressionStack.size() < 2) {
        oqa::TraceRecord(m_tracer, oqa::trace_level::Error)
            << "Unexpected size of stack: " << static_cast<std::uint64_t>(m_expressionStack.size());
        return oqa::eUnexpected;
    }
    const std::size_t depth =
        1 + std::max(m_expressionStack.end()[-1].depth, m_expressionStack.end()[-2].depth);
    if (depth > oqa::kMaxExpressionDepth)
        return RefuseDepth(depth, element, position);

    const StackEntry later = Pop();
    const StackEntry earlier = Pop();
    oqa::Ptr<IExpression> combined;
    if (isAnd) {
        OQA_CHECK(m_exprFac->CreateAndExpression(later.expression.Get(), earlier.expression.Get(),
                                                 combined.Ref()));
    } else {
        OQA_CHECK(m_exprFac->CreateOrExpression(later.expression.Get(), earlier.expression.Get(),
                                                combined.Ref()));
    }
    Push(std::move(combined), depth);
    return oqa::sOk;
}

oqa::result_t RuleXmlHandler::EndNot(const char* element, const oqa::XmlPosition& position) {
    if (m_expressionStack.empty()) {
        oqa::TraceRecord(m_tracer, oqa::trace_level::Error)
            << "Unexpected size of stack: " << static_cast<std::uint64_t>(0);
        return oqa::eUnexpected;
    }
    const std::size_t depth = 1 + m_expressionStack.back().depth;
    if (depth > oqa::kMaxExpressionDepth)
        return RefuseDepth(depth, element, position);

    const StackEntry child = Pop();
    oqa::Ptr<IExpression> negated;
    OQA_CHECK(m_exprFac->CreateNotExpression(child.expression.Get(), negated.Ref()));
    Push(std::move(negated), depth);
    return oqa::sOk;
}

oqa::result_t RuleXmlHandler::EndGroup(bool isAnd, const char* element,
                                       const oqa::XmlPosition& position) {
    if (m_operandCounters.empty() || m_operandCounters.back().count == 0) {
        oqa::TraceRecord(m_tracer, oqa::trace_level::Error)
            << "Logical expression rule count should not be 0";
        return oqa::eUnexpected;
    }
    const OperandGroup group = m_operandCounters.back();
    // A binary And/Or inside the group consumed two counted operands and left one, so the
    // count can exceed what the group put on the stack. Taking the count anyway would take
    // expressions of the enclosing rule (or more than the stack holds): refuse the group.
    const std::size_t available =
        m_expressionStack.size() > group.stackBase ? m_expressionStack.size() - group.stackBase : 0;
    if (group.count > available) {
        oqa::TraceRecord(m_tracer, oqa::trace_level::Error)
            << "Unexpected size of stack: " << static_cast<std::uint64_t>(available);
        return oqa::eUnexpected;
    }

    std::size_t deepestChild = 0;
    for (std::size_t i = 0; i < group.count; ++i) {
        deepestChild =
            std::max(deepestChild, m_expressionStack.end()[-1 - static_cast<long>(i)].depth);
    }
    const std::size_t depth = 1 + deepestChild;
    if (depth > oqa::kMaxExpressionDepth)
        return RefuseDepth(depth, element, position);

    std::vector<oqa::Ptr<IExpression>> children;
    children.reserve(group.count);
    for (std::uint32_t i = 0; i < group.count; ++i)
        children.push_back(Pop().expression);

    oqa::Ptr<IExpression> combined;
    if (isAnd) {
        oqa::Ptr<IAndNExpression> andN;
        OQA_CHECK(m_exprFac->CreateAndNExpression(children, andN.Ref()));
        combined = std::move(andN);
    } else {
        oqa::Ptr<IOrNExpression> orN;
        OQA_CHECK(m_exprFac->CreateOrNExpression(children, orN.Ref()));
        combined = std::move(orN);
    }
    Push(std::move(combined), depth);
    m_operandCounters.pop_back();
    if (!m_operandCounters.empty())
        ++m_operandCounters.back().count;
    return oqa::sOk;
}

oqa::result_t RuleXmlHandler::FinishRule() {
    if (m_expressionStack.size() != 1) {
        oqa::TraceRecord(m_tracer, oqa::trace_level::Error)
            << "Logical error. Stack size is "
            << static_cast<std::uint64_t>(m_expressionStack.size());
        return oqa::eUnexpected;
    }
    if (!m_operandCounters.empty()) {
        oqa::TraceRecord(m_tracer, oqa::trace_level::Error)
            << "Logical error. We are in the middle of logical expression creation";
        return oqa::eUnexpected;
    }
    const StackEntry expr = Pop();
    m_currentRule = nullptr;
    const oqa::result_t rc =
        m_ruleFac->CreateRule(expr.expression.Get(), m_currentRuleWeight, m_currentRule.Ref());
    if (OQA_FAILED(rc)) {
        oqa::TraceCheckFailure(m_tracer, origin::kRuleXmlHandler, __LINE__,
                               "m_ruleFac->CreateRule(expr, m_currentRuleWeight, "
                               "m_currentRule.Ref())",
                               oqa::condition::Succeeded, rc);
        return rc;
    }
    return oqa::sOk;
}

oqa::result_t RuleXmlHandler::GetRule(oqa::Ptr<IRule>& rule) const noexcept {
    if (!m_currentRule)
        return oqa::sFalse;
    rule = m_currentRule;
    return oqa::sOk;
}

void RuleXmlHandler::Push(oqa::Ptr<IExpression> expression, std::size_t depth) {
    m_expressionStack.push_back({std::move(expression), depth});
}

RuleXmlHandler::StackEntry RuleXmlHandler::Pop() {
    StackEntry top = std::move(m_expressionStack.back());
    m_expressionStack.pop_back();
    return top;
}

oqa::result_t RuleXmlHandler::RefuseDepth(std::size_t depth, const char* element,
                                          const oqa::XmlPosition& position) {
    oqa::TraceRecord(m_tracer, oqa::trace_level::Error)
        << "Rule handler -> Expression nested too deeply (" << static_cast<std::uint64_t>(depth)
        << " levels, at most " << static_cast<std::uint64_t>(oqa::kMaxExpressionDepth)
        << "): " << oqa::DescribeElement(element, position.first, position.second);
    return oqa::eOutOfRange;
}

oqa::result_t RuleXmlHandlerWithFilterByVersion::StartElement(
    const char* element, const oqa::XmlAttribute* begin, const oqa::XmlAttribute* end,
    const oqa::XmlPosition& position) try {
    if (m_skipping)
        return oqa::sOk;
    if (Is(element, "Criteria")) {
        if (const char* versionText = XmlAttributes(begin, end).Find("Version")) {
            const std::uint32_t version = LexicalCastToUInt32(versionText);
            if (version > kSupportedCriteriaVersion) {
                oqa::TraceRecord(Tracer(), oqa::trace_level::Info)
                    << "Skip unsupported xml-node: "
                    << oqa::DescribeElement(element, position.first, position.second)
                    << " with version: " << version;
                m_skipping = true;
                return oqa::sOk;
            }
        }
    }
    return RuleXmlHandler::StartElement(element, begin, end, position);
} catch (...) {
    return oqa::ResultFromCurrentException(Tracer());
}

oqa::result_t RuleXmlHandlerWithFilterByVersion::EndElement(const char* element,
                                                            const oqa::XmlPosition& position) {
    if (!m_skipping)
        return RuleXmlHandler::EndElement(element, position);
    if (Is(element, "Criteria")) {
        oqa::TraceRecord(Tracer(), oqa::trace_level::Info)
            << "End of unsupported xml-node: "
            << oqa::DescribeElement(element, position.first, position.second);
        m_skipping = false;
    }
    return oqa::sOk;
}

}  // namespace fc::storage

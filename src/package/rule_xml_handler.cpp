/*
 * Builds rules from XML callbacks with a stack of finished expressions. An operation pushes its
 * expression at the start tag; the end tag of a connective pops its operands and pushes the
 * combination, and the end of Criteria turns the one expression left into the rule that GetRule
 * hands out. And, Or and Not take a fixed number of operands, while AndN and OrN use
 * m_operandCounters, one entry per open group. Each stack entry carries its depth, so a limit can
 * be checked before a deeper expression is built. The derived handler swallows Criteria of an
 * unsupported version whole.
 */
#include "package/rule_xml_handler.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/check.h"
#include "framework/errors.h"
#include "framework/exception.h"
#include "framework/interface_lookup.h"
#include "framework/limits.h"
#include "framework/trace.h"
#include "framework/trace_origins.h"
#include "package/element_names.h"
#include "package/scan_int.h"
#include "package/xml_attributes.h"
#include "rules/expression_builder.h"
#include "rules/fields.h"
#include "values/lexical_cast.h"

namespace fc::storage {

namespace {

// The rule format version this reader understands; newer Criteria are skipped.
constexpr std::uint32_t kSupportedCriteriaVersion = 1;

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

bool IsStringList(ExpressionShape shape) noexcept {
    return shape == ExpressionShape::StringInList || shape == ExpressionShape::StringNotInList;
}

// Walks the value without storing the tokens; HandleOperation derives the depth of a number list
// from the count.
std::size_t CountTokens(std::string_view value, std::string_view delimiters) {
    std::size_t count = 0;
    ForEachValueListToken(value, delimiters, [&](std::string_view) { ++count; });
    return count;
}

}  // namespace

// A text of exactly kMaxTextBytes passes. The exception ends in the catch block of StartElementAt,
// which traces the element and returns a code.
void RefuseOversizedText(std::size_t bytes) {
    if (bytes > oqa::kMaxTextBytes) {
        OQA_THROW_CODE_MSG(oqa::eInvalidArgument, "Text too long: " + std::to_string(bytes) +
                                                      " bytes, at most " +
                                                      std::to_string(oqa::kMaxTextBytes));
    }
}

namespace {

// Counts the members and measures each before anything is converted, so that a hostile
// list costs no more than its own bytes.
void RefuseOversizedList(std::string_view value, std::string_view delimiters) {
    std::size_t count = 0;
    ForEachValueListToken(value, delimiters, [&](std::string_view token) {
        RefuseOversizedText(token.size());
        ++count;
    });
    // The count is compared only after the whole walk, so the message can give the full number; a
    // member that is too long has already thrown during the walk.
    if (count > oqa::kMaxListOperands) {
        OQA_THROW_CODE_MSG(oqa::eInvalidArgument,
                           "Too many list members: " + std::to_string(count) + ", at most " +
                               std::to_string(oqa::kMaxListOperands));
    }
}

}  // namespace

// Makes a builder from the two factories and leaves its ownership to the next constructor.
RuleXmlHandler::RuleXmlHandler(oqa::ITracer* tracer, std::shared_ptr<const AliasesStorage> aliases,
                               IRuleFactory* ruleFactory, IExpressionFactory2* expressionFactory)
    : RuleXmlHandler(tracer, std::move(aliases),
                     MakeFactoryRuleBuilder(*ruleFactory, *expressionFactory)) {}

RuleXmlHandler::RuleXmlHandler(oqa::ITracer* tracer, std::shared_ptr<const AliasesStorage> aliases,
                               std::unique_ptr<RuleBuilder> ownBuilder)
    : RuleXmlHandler(tracer, std::move(aliases), *ownBuilder) {
    // Moving the unique_ptr does not move the builder itself, so m_builder, bound to it by the
    // delegated constructor, stays valid. The move has to wait until that constructor has used
    // *ownBuilder.
    m_ownBuilder = std::move(ownBuilder);
}

RuleXmlHandler::RuleXmlHandler(oqa::ITracer* tracer, std::shared_ptr<const AliasesStorage> aliases,
                               RuleBuilder& builder)
    : m_tracer(tracer), m_aliases(std::move(aliases)), m_builder(builder) {
    if (m_aliases) {
        // The lambda holds a raw pointer to the storage, which m_aliases keeps alive, so the
        // lookup must not be used after the handler is gone. Without aliases the lookup is left
        // unset.
        m_aliasLookup = [aliases = m_aliases.get()](std::string_view name) {
            return aliases->Find(name);
        };
    }
}

// Only operations produce an expression here. Connectives are just announced to the builder,
// because their operands are still to come, and are assembled in EndElementAt.
oqa::result_t RuleXmlHandler::StartElementAt(const char* element, const oqa::XmlAttribute* begin,
                                             const oqa::XmlAttribute* end,
                                             const oqa::XmlLocation& position) try {
    const PackageElement kind = ClassifyElement(element);
    if (kind == PackageElement::Criteria) {
        // The weight is read now and kept for FinishRule, since the end tag brings no attributes.
        m_currentRuleWeight = ReadWeight(XmlAttributes(begin, end).Find("weight"));
        m_builder.ElementStarted(RuleElement::Rule);
    } else if (kind == PackageElement::AndN || kind == PackageElement::OrN) {
        // The stack size at this moment marks where the group's own operands begin; whatever lies
        // below it belongs to enclosing elements.
        m_operandCounters.push_back({0, m_expressionStack.size()});
        m_builder.ElementStarted(kind == PackageElement::AndN ? RuleElement::AndN
                                                              : RuleElement::OrN);
    } else if (kind == PackageElement::And || kind == PackageElement::Or ||
               kind == PackageElement::Not) {
        m_builder.ElementStarted(kind == PackageElement::And  ? RuleElement::And
                                 : kind == PackageElement::Or ? RuleElement::Or
                                                              : RuleElement::Not);
    } else if (kind != PackageElement::Other) {
        // Other known package elements are passed over. Only a name classified as Other is tried
        // as an operation, and if it is none it is ignored as well.
        return oqa::sOk;
    } else if (const OperationDescriptor* operation = FindOperation(element)) {
        return HandleOperation(*operation, element, begin, end, position);
    }
    return oqa::sOk;
} catch (...) {
    // The element and its place are traced before the exception is reduced to a result code, which
    // cannot carry them.
    oqa::TraceRecord(m_tracer, oqa::trace_level::Error)
        << "Rule handler -> Failed to process xml mode: "
        << oqa::DescribeElement(element, position.Offset(), position.Line());
    return oqa::ResultFromCurrentException(m_tracer);
}

// Resolves the field, plans the expression's shape, applies the limits for that shape and only
// then calls the builder. A refused value therefore leaves the stack and the operand counters
// unchanged.
oqa::result_t RuleXmlHandler::HandleOperation(const OperationDescriptor& operation,
                                              const char* element, const oqa::XmlAttribute* begin,
                                              const oqa::XmlAttribute* end,
                                              const oqa::XmlLocation& position) {
    const XmlAttributes attributes(begin, end);
    const FieldDescriptor& field = RequireField(attributes.Get("field"));
    const ExpressionPlan plan = PlanExpression(operation, field);
    const std::string_view value = attributes.Get("value");
    // The default delimiters apply only when the attribute is absent; an empty attribute gives an
    // empty delimiter set.
    const char* delimiterText = attributes.Find("delimiter");
    const std::string_view delimiters = delimiterText ? delimiterText : kDefaultListDelimiters;

    // A number list becomes a chain one level deeper per further element; refuse a chain
    // too deep before it is built, since building and releasing it recurse per level.
    std::size_t depth = 0;
    if (IsNumberList(plan.shape)) {
        // A list of one number has depth 0 and a list of four has depth 3.
        depth = CountTokens(value, delimiters) - 1;
        if (oqa::ExceedsExpressionDepth(depth))
            return RefuseDepth(depth, element, position);
    } else if (IsStringList(plan.shape)) {
        // A value no longer than the text limit can neither hold a longer member nor more
        // members than the limit (they need a delimiter between each two): only a longer
        // value is walked.
        static_assert(oqa::kMaxTextBytes <= oqa::kMaxListOperands);
        if (value.size() > oqa::kMaxTextBytes)
            RefuseOversizedList(value, delimiters);
    } else {
        RefuseOversizedText(value.size());
    }

    // The depth is 0 for every shape but a number list; the enclosing connectives add their levels
    // to it.
    Push(m_builder.Operation(plan, value, delimiters, m_aliasLookup), depth);
    // Outside a group no count is kept, as And, Or and Not know how many expressions to take.
    if (!m_operandCounters.empty())
        ++m_operandCounters.back().count;
    return oqa::sOk;
}

// Connectives and Criteria do their work here, once their children are on the stack. An operation
// was already pushed at its start tag and falls through to the default.
oqa::result_t RuleXmlHandler::EndElementAt(const char* element, const oqa::XmlLocation& position) {
    switch (ClassifyElement(element)) {
        case PackageElement::Criteria:
            return FinishRule();
        case PackageElement::And:
            return EndBinary(Connective::And, element, position);
        case PackageElement::Or:
            return EndBinary(Connective::Or, element, position);
        case PackageElement::Not:
            return EndNot(element, position);
        case PackageElement::AndN:
            return EndGroup(Connective::And, element, position);
        case PackageElement::OrN:
            return EndGroup(Connective::Or, element, position);
        default:
            return oqa::sOk;
    }
}

// Text between tags is ignored; fields, values and weights come from attributes.
oqa::result_t RuleXmlHandler::Characters(const char*, std::size_t) {
    return oqa::sOk;
}

// Replaces the two topmost expressions with their combination. Nothing is popped until the size
// and depth checks have passed.
oqa::result_t RuleXmlHandler::EndBinary(Connective connective, const char* element,
                                        const oqa::XmlLocation& position) {
    // With fewer than two entries, end()[-2] below would reach in front of the stack.
    if (m_expressionStack.size() < 2) {
        oqa::TraceRecord(m_tracer, oqa::trace_level::Error)
            << "Unexpected size of stack: " << static_cast<std::uint64_t>(m_expressionStack.size());
        return oqa::eUnexpected;
    }
    // The result is one level deeper than its deeper operand: depths 3 and 1 give 4.
    const std::size_t depth =
        1 + std::max(m_expressionStack.end()[-1].depth, m_expressionStack.end()[-2].depth);
    if (oqa::ExceedsExpressionDepth(depth))
        return RefuseDepth(depth, element, position);

    // The top of the stack is the operand that ended last, so the builder receives the pair in
    // reverse document order.
    const StackEntry later = Pop();
    const StackEntry earlier = Pop();
    Push(m_builder.Binary(connective, later.expression, earlier.expression), depth);
    return oqa::sOk;
}

// Wraps the topmost expression and puts the result in its place, one level deeper; the number of
// stack entries does not change.
oqa::result_t RuleXmlHandler::EndNot(const char* element, const oqa::XmlLocation& position) {
    if (m_expressionStack.empty()) {
        oqa::TraceRecord(m_tracer, oqa::trace_level::Error)
            << "Unexpected size of stack: " << static_cast<std::uint64_t>(0);
        return oqa::eUnexpected;
    }
    const std::size_t depth = 1 + m_expressionStack.back().depth;
    if (oqa::ExceedsExpressionDepth(depth))
        return RefuseDepth(depth, element, position);

    const StackEntry child = Pop();
    Push(m_builder.Not(child.expression), depth);
    return oqa::sOk;
}

// Pops as many expressions as the innermost group counted and pushes one in their place. For an
// OrN with three operations inside an AndN, three entries leave the stack, one comes back, and the
// count of the AndN rises by one.
oqa::result_t RuleXmlHandler::EndGroup(Connective connective, const char* element,
                                       const oqa::XmlLocation& position) {
    // This refuses both an end tag with no group open and a group without operands, which would
    // give the builder nothing to combine.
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
    // Two operations joined by an And inside an AndN give a count of 2 with 1 available, and the
    // group is refused. available is 0 when elements inside the group took entries from below
    // stackBase; the test there keeps the unsigned subtraction from wrapping.
    if (group.count > available) {
        oqa::TraceRecord(m_tracer, oqa::trace_level::Error)
            << "Unexpected size of stack: " << static_cast<std::uint64_t>(available);
        return oqa::eUnexpected;
    }

    std::size_t deepestChild = 0;
    // Index 0 is the top of the stack. The count was checked against available, so the loop stays
    // within the group's own entries.
    for (std::size_t i = 0; i < group.count; ++i) {
        deepestChild =
            std::max(deepestChild, m_expressionStack.end()[-1 - static_cast<long>(i)].depth);
    }
    const std::size_t depth = 1 + deepestChild;
    if (oqa::ExceedsExpressionDepth(depth))
        return RefuseDepth(depth, element, position);

    // The depth check does not bound the width: any number of operands side by side adds a single
    // level.
    if (group.count > oqa::kMaxListOperands) {
        oqa::TraceRecord(m_tracer, oqa::trace_level::Error)
            << "Rule handler -> Too many operands: " << static_cast<std::uint64_t>(group.count)
            << ", at most " << static_cast<std::uint64_t>(oqa::kMaxListOperands) << ": "
            << oqa::DescribeElement(element, position.Offset(), position.Line());
        return oqa::eInvalidArgument;
    }

    // The member vector is refilled for each group. Popping puts the last operand first, the same
    // reversed order as in EndBinary.
    m_operands.clear();
    for (std::uint32_t i = 0; i < group.count; ++i)
        m_operands.push_back(Pop().expression);
    Push(m_builder.Group(connective, m_operands), depth);
    // The finished group is removed first, so that back() then means the enclosing group, for
    // which the result is one operand.
    m_operandCounters.pop_back();
    if (!m_operandCounters.empty())
        ++m_operandCounters.back().count;
    return oqa::sOk;
}

// Needs exactly one expression and no open group. A Criteria with two expressions side by side and
// no connective ends with a stack size of 2 and is refused, as is an empty one.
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
    // Cleared before MakeRule, so that GetRule does not hand out the previous rule if the call
    // fails.
    m_currentRule = nullptr;
    OQA_RETURN_IF_FAILED_AT(m_tracer, origin::kRuleXmlHandler,
                            origin::rule_xml_handler_line::kCreateRule,
                            m_builder.MakeRule(expr.expression, m_currentRuleWeight, m_currentRule),
                            "m_ruleFac->CreateRule(expr, m_currentRuleWeight, "
                            "m_currentRule.Ref())");
    return oqa::sOk;
}

// Hands out the rule of the last finished Criteria without clearing it, so repeated calls give the
// same one until another rule is finished. Before the first rule it returns sFalse and leaves the
// argument untouched.
oqa::result_t RuleXmlHandler::GetRule(oqa::Ptr<IRule>& rule) const noexcept {
    if (!m_currentRule)
        return oqa::sFalse;
    rule = m_currentRule;
    return oqa::sOk;
}

void RuleXmlHandler::Push(IExpression* expression, std::size_t depth) {
    m_expressionStack.push_back({expression, depth});
}

// The stack must not be empty, as back() on an empty vector is undefined; callers check the size
// first.
RuleXmlHandler::StackEntry RuleXmlHandler::Pop() {
    const StackEntry top = m_expressionStack.back();
    m_expressionStack.pop_back();
    return top;
}

// The common exit of the depth checks. Callers come here before they pop or push anything, so the
// stack is as it was before the element.
oqa::result_t RuleXmlHandler::RefuseDepth(std::size_t depth, const char* element,
                                          const oqa::XmlLocation& position) {
    oqa::TraceRecord(m_tracer, oqa::trace_level::Error)
        << "Rule handler -> Expression nested too deeply (" << static_cast<std::uint64_t>(depth)
        << " levels, at most " << static_cast<std::uint64_t>(oqa::kMaxExpressionDepth)
        << "): " << oqa::DescribeElement(element, position.Offset(), position.Line());
    return oqa::eOutOfRange;
}

// Decides before the base class sees the element. While m_skipping is set, both overrides swallow
// everything, so the skipped content reaches neither the builder nor the stack.
oqa::result_t RuleXmlHandlerWithFilterByVersion::StartElementAt(
    const char* element, const oqa::XmlAttribute* begin, const oqa::XmlAttribute* end,
    const oqa::XmlLocation& position) try {
    if (m_skipping)
        return oqa::sOk;
    if (ClassifyElement(element) == PackageElement::Criteria) {
        // A Criteria without Version is taken as supported; version 1 passes on to the base class
        // and version 2 starts skipping.
        if (const char* versionText = XmlAttributes(begin, end).Find("Version")) {
            const std::uint32_t version = LexicalCastToUInt32(versionText);
            if (version > kSupportedCriteriaVersion) {
                oqa::TraceRecord(Tracer(), oqa::trace_level::Info)
                    << "Skip unsupported xml-node: "
                    << oqa::DescribeElement(element, position.Offset(), position.Line())
                    << " with version: " << version;
                m_skipping = true;
                return oqa::sOk;
            }
        }
    }
    return RuleXmlHandler::StartElementAt(element, begin, end, position);
}
OQA_CATCH_RETURN(Tracer())

oqa::result_t RuleXmlHandlerWithFilterByVersion::EndElementAt(const char* element,
                                                              const oqa::XmlLocation& position) {
    if (!m_skipping)
        return RuleXmlHandler::EndElementAt(element, position);
    // The end tag that stops the skipping is not passed on either: the base class never saw the
    // start, and FinishRule would fail on a stack without an expression.
    if (ClassifyElement(element) == PackageElement::Criteria) {
        oqa::TraceRecord(Tracer(), oqa::trace_level::Info)
            << "End of unsupported xml-node: "
            << oqa::DescribeElement(element, position.Offset(), position.Line());
        m_skipping = false;
    }
    return oqa::sOk;
}

}  // namespace fc::storage

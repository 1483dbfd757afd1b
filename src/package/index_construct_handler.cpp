/*
 * Fills a DataIndex from the parser's callbacks for one category file. The start of a Category
 * adds a record and makes it current; the child links and finished Criteria that follow are
 * appended to that current record. Other start elements go to the base handler, from which the
 * finished rule is fetched when its Criteria ends. The current record is the state these steps
 * share, so the result depends on the callbacks coming in document order.
 */
#include "package/index_construct_handler.h"

#include <cstring>
#include <utility>

#include "fc/category_id_text.h"
#include "framework/check.h"
#include "framework/errors.h"
#include "framework/interface_lookup.h"
#include "framework/text.h"
#include "framework/trace.h"
#include "framework/trace_origins.h"
#include "package/category_id_text.h"
#include "package/element_names.h"
#include "package/xml_attributes.h"

namespace fc::storage {

namespace {

// Categories have a few rules and children: room for them in one allocation.
constexpr std::size_t kFirstListCapacity = 4;

}  // namespace

IndexConstructHandler::IndexConstructHandler(oqa::ITracer* tracer,
                                             std::shared_ptr<const AliasesStorage> aliases,
                                             IRuleFactory* ruleFactory,
                                             IExpressionFactory2* expressionFactory,
                                             DataIndex& index)
    : RuleXmlHandlerWithFilterByVersion(tracer, std::move(aliases), ruleFactory, expressionFactory),
      m_index(index) {}

// Borrowing the builder lets one builder serve several handlers in turn, as
// IndexConstructor::ConstructIndex does for its list of files.
IndexConstructHandler::IndexConstructHandler(oqa::ITracer* tracer,
                                             std::shared_ptr<const AliasesStorage> aliases,
                                             RuleBuilder& builder, DataIndex& index)
    : RuleXmlHandlerWithFilterByVersion(tracer, std::move(aliases), builder), m_index(index) {}

oqa::result_t IndexConstructHandler::StartElementAt(const char* element,
                                                    const oqa::XmlAttribute* begin,
                                                    const oqa::XmlAttribute* end,
                                                    const oqa::XmlLocation& position) {
    // Categories and child links count even inside a Criteria the version filter skips.
    const PackageElement kind = ClassifyElement(element);
    if (kind == PackageElement::Category || kind == PackageElement::ChildCategory) {
        return HandleCategoryElement(element, begin, end, position);
    }
    return RuleXmlHandlerWithFilterByVersion::StartElementAt(element, begin, end, position);
}

// The function try block turns an exception from either helper into a result code, so the parser
// sees a failed callback. The conversion has to stay inside the catch block, because it reads the
// exception being handled there.
oqa::result_t IndexConstructHandler::HandleCategoryElement(const char* element,
                                                           const oqa::XmlAttribute* begin,
                                                           const oqa::XmlAttribute* end,
                                                           const oqa::XmlLocation& position) try {
    if (ClassifyElement(element) == PackageElement::Category) {
        StartCategory(begin, end, position);
    } else {
        AddChildLink(begin, end, position);
    }
    return oqa::sOk;
} catch (...) {
    oqa::TraceRecord(Tracer(), oqa::trace_level::Error)
        << "Category index handler -> Failed to process XML node: "
        << oqa::DescribeElement(element, position.Offset(), position.Line());
    return oqa::ResultFromCurrentException(Tracer());
}

// Name and description are optional and looked up with Find; when one is absent, the record keeps
// its default for that field. The record is completed first and added to the index last, so an
// exception on the way adds no category and leaves the current one as it was.
void IndexConstructHandler::StartCategory(const oqa::XmlAttribute* begin,
                                          const oqa::XmlAttribute* end,
                                          const oqa::XmlLocation& position) {
    const XmlAttributes attributes(begin, end);
    CategoryRecord record;
    if (const char* name = attributes.Find("name")) {
        const std::string_view text = name;
        // Has to come before StoreText, so that a refused text is never stored in the index.
        // Nothing is returned to test here, so a refusal can reach the caller only as an
        // exception.
        RefuseOversizedText(text.size());
        record.name = m_index.StoreText(text);
    }
    if (const char* description = attributes.Find("description")) {
        const std::string_view text = description;
        RefuseOversizedText(text.size());
        record.description = m_index.StoreText(text);
    }
    record.id = ParseCategoryId(attributes.Get("id"));

    // Copied out because the record is moved into Add, while the duplicate warning below still
    // needs the id.
    const CategoryId id = record.id;
    // Assigned even when Add gives null for a duplicate, so that what follows the duplicate is not
    // filed under the category before it. With categories A, B, A in one file, the links and rules
    // after the second A are dropped; without the reset they would land in B.
    m_currentCategory = m_index.Add(std::move(record));
    if (!m_currentCategory) {
        oqa::TraceRecord(Tracer(), oqa::trace_level::Warning)
            << "Skipped unexpected duplicate of category Category ID = " << FormatCategoryId(id)
            << " at offset: " << position.Offset();
    }
}

// The id is parsed before the check for a current category. That lets the warning name the child,
// and it means that an exception from the parsing fails the element even where the link would have
// been skipped.
void IndexConstructHandler::AddChildLink(const oqa::XmlAttribute* begin,
                                         const oqa::XmlAttribute* end,
                                         const oqa::XmlLocation& position) {
    const CategoryId child = ParseCategoryId(XmlAttributes(begin, end).Get("id"));
    if (!m_currentCategory) {
        oqa::TraceRecord(Tracer(), oqa::trace_level::Warning)
            << "Skipped child category link, because current category context is empty."
            << "Child category id: " << FormatCategoryId(child)
            << " at offset: " << position.Offset();
        return;
    }
    // Only the id is noted here, without looking the child up: it may be defined further on or in
    // another file. LinkParentAndChildCategories resolves the ids once every file has been read.
    auto& children = m_currentCategory->childIds;
    if (children.empty())
        children.reserve(kFirstListCapacity);
    children.push_back(child);
}

oqa::result_t IndexConstructHandler::EndElementAt(const char* element,
                                                  const oqa::XmlLocation& position) {
    if (ClassifyElement(element) != PackageElement::Criteria) {
        return RuleXmlHandlerWithFilterByVersion::EndElementAt(element, position);
    }

    // Asked before the base call, because the base handler may leave its skipping state on this
    // very end element. Asked afterwards, a Criteria that was filtered out could be taken for one
    // with a rule to fetch.
    const bool wasSkipping = IsSkipping();
    const oqa::result_t rc = RuleXmlHandlerWithFilterByVersion::EndElementAt(element, position);
    if (OQA_FAILED(rc)) {
        oqa::TraceCheckFailure(
            Tracer(), origin::kIndexConstructHandler,
            origin::index_construct_handler_line::kEndCriteria,
            "rc = RuleXmlHandlerWithFilterByVersion::EndElement(element, position)",
            oqa::condition::Succeeded, rc);
        return rc;
    }
    // By now the base handler has seen the end element, so its own state stays in step even when
    // no rule is kept. Returning rc rather than sOk passes on a success code of another value.
    if (wasSkipping || !m_currentCategory)
        return rc;

    oqa::Ptr<IRule> rule;
    OQA_RETURN_IF_NOT_OK_AT(Tracer(), origin::kIndexConstructHandler,
                            origin::index_construct_handler_line::kGetRule, GetRule(rule),
                            "GetRule(rule.Ref())");
    // The pointer is taken before `rule` may be moved away below. A rule made outside an arena is
    // handed to the index to hold; one inside an arena lives as long as the arena, which
    // IndexConstructor::MakeBuilder has already given to the index.
    IRule* const kept = rule.Get();
    if (!Builder().RulesLiveInArena())
        m_index.HoldRule(std::move(rule));
    RuleVector& rules = m_currentCategory->rules;
    if (rules.empty())
        rules.reserve(kFirstListCapacity);
    rules.push_back(kept);
    return rc;
}

}  // namespace fc::storage

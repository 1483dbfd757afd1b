/*
 * Turns one node tree of a compiled image back into expression objects, the reverse of reading it
 * in place as the evaluator does. The walk is recursive and depth first: operands are built before
 * the node that holds them, then handed to the expression factory. The image is only read, and it
 * supplies the node links, texts, versions and lists through indexes whose meaning depends on the
 * node kind. Factory results are checked at each step, and a null expression is refused before a
 * parent can receive it.
 */
#include "engine/image/image_expressions.h"

#include <string>
#include <vector>

#include "engine/storage/memory_range.h"
#include "framework/check.h"
#include "framework/interface_lookup.h"
#include "framework/trace_origins.h"

namespace fc::image {

namespace {

// Reports under the fixed origin and a line passed in from origin::fetcher_line, so the trace
// carries those constants and not the position of the call here.
void CheckFactory(oqa::result_t code, int line) {
    oqa::CheckResult(code, origin::kFetchRuleExpressions, line);
}

// Covers what a result code can't show: a call that succeeded but left the pointer null, an
// interface cast that gave null, or a node kind that no case in Make handles.
oqa::Ptr<IExpression> Made(oqa::Ptr<IExpression> expression) {
    if (!expression)
        OQA_THROW_CODE(oqa::eNotInitialized);
    return expression;
}

class ExpressionMaker {
public:
    ExpressionMaker(const CategoryImage& image, ICategoryFactory& categoryFactory)
        : m_image(image), m_categoryFactory(categoryFactory) {
        CheckFactory(categoryFactory.CreateRuleFactory(m_ruleFactory.Ref()),
                     origin::fetcher_line::kCreateRuleFactory);
        CheckFactory(categoryFactory.CreateExpressionFactory(m_factory.Ref()),
                     origin::fetcher_line::kCreateExpressionFactory);
    }

    // The first operand of And, Or and Not is the next node, while the second is reached through
    // node.a: an And at 5 with a = 9 takes 6 as left and 9 as right. Nothing is cached, so a node
    // reached twice is built twice. Operand links must not form a cycle.
    oqa::Ptr<IExpression> Make(std::uint32_t index) {
        const Node& node = m_image.Nodes()[index];
        oqa::Ptr<IExpression> made;
        switch (node.kind) {
            case detail::CacheTag::And:
            case detail::CacheTag::Or: {
                // Left stays left, because evaluation stops at the first operand that decides.
                const oqa::Ptr<IExpression> left = Make(index + 1);
                const oqa::Ptr<IExpression> right = Make(node.a);
                if (node.kind == detail::CacheTag::And) {
                    CheckFactory(
                        m_factory->CreateAndExpression(left.Get(), right.Get(), made.Ref()),
                        origin::fetcher_line::kBinary);
                } else {
                    CheckFactory(m_factory->CreateOrExpression(left.Get(), right.Get(), made.Ref()),
                                 origin::fetcher_line::kBinary);
                }
                break;
            }
            case detail::CacheTag::Not: {
                const oqa::Ptr<IExpression> child = Make(index + 1);
                CheckFactory(m_factory->CreateNotExpression(child.Get(), made.Ref()),
                             origin::fetcher_line::kNot);
                break;
            }
            case detail::CacheTag::StringOperation:
                // Here a and extra are a byte offset and a length: a = 40, extra = 3 reads bytes
                // 40 to 42.
                OQA_CHECK(m_factory->CreateStringOperationExpression(
                    EnumHolder(m_image.Operation(index)), EnumHolder(m_image.Field(index)),
                    storage::DecodeUtf8Range(m_image.Bytes({node.a, node.extra})), made.Ref()));
                break;
            case detail::CacheTag::VersionOperation: {
                const VersionEntry& entry = m_image.Versions()[node.a];
                VersionValue value;
                value.components = entry.components;
                value.tail = m_image.Wide(entry.tail);
                value.text = m_image.Wide(entry.text);
                OQA_CHECK(m_factory->CreateVersionOperationExpression(
                    EnumHolder(m_image.Operation(index)), EnumHolder(m_image.Field(index)), value,
                    made.Ref()));
                break;
            }
            case detail::CacheTag::Category: {
                oqa::Ptr<ICategory> category;
                // Only the id is filled in; the evaluator's test for this node kind compares
                // nothing else.
                OQA_CHECK(m_categoryFactory.CreateCategory(m_image.CategoryIds()[node.a], u"", u"",
                                                           nullptr, nullptr, category.Ref()));
                OQA_CHECK(m_factory->CreateCategoryExpression(category.Get(), made.Ref()));
                break;
            }
            case detail::CacheTag::FileFlag:
                OQA_CHECK(m_factory->CreateFileFlagExpression(made.Ref()));
                break;
            case detail::CacheTag::InList:
            case detail::CacheTag::NotInList: {
                // Values come from the member list and not from the hash slots, so narrow, tagged
                // and plain tables are handled alike.
                const std::vector<std::u16string> values = Members(m_image.Lists()[node.a]);
                if (node.kind == detail::CacheTag::InList) {
                    OQA_CHECK(m_factory->CreateInListExpression(EnumHolder(node.field), values,
                                                                made.Ref()));
                } else {
                    OQA_CHECK(m_factory->CreateNotInListExpression(EnumHolder(node.field), values,
                                                                   made.Ref()));
                }
                break;
            }
            case detail::CacheTag::NumberOperation:
                // For this kind node.a is the number to compare with, not an index.
                OQA_CHECK(m_factory->CreateNumberOperationExpression(
                    EnumHolder(m_image.Operation(index)), EnumHolder(m_image.Field(index)), node.a,
                    made.Ref()));
                break;
            case detail::CacheTag::AndN:
            case detail::CacheTag::OrN:
                made = MakeNary(node);
                break;
        }
        return Made(std::move(made));
    }

private:
    std::vector<std::u16string> Members(const ListEntry& list) const {
        std::vector<std::u16string> values;
        values.reserve(list.memberCount);
        std::string scratch;
        // Each member becomes its own string before scratch is passed on to the next call.
        for (std::uint32_t i = 0; i < list.memberCount; ++i)
            values.push_back(storage::DecodeUtf8Range(m_image.Member(list, i, scratch)));
        return values;
    }

    // Operands are a run of node indexes: a = 12, extra = 3 builds the nodes named by entries 12,
    // 13 and 14, in that order. With extra = 0 the factory gets an empty vector, which the
    // evaluator counts as true for AndN and false for OrN.
    oqa::Ptr<IExpression> MakeNary(const Node& node) {
        std::vector<oqa::Ptr<IExpression>> children;
        children.reserve(node.extra);
        for (std::uint32_t i = 0; i < node.extra; ++i)
            children.push_back(Make(m_image.Operands()[node.a + i]));
        if (node.kind == detail::CacheTag::AndN) {
            oqa::Ptr<IAndNExpression> andN;
            CheckFactory(m_factory->CreateAndNExpression(children, andN.Ref()),
                         origin::fetcher_line::kNary);
            return oqa::query_interface_cast<IExpression>(andN.Get());
        }
        oqa::Ptr<IOrNExpression> orN;
        CheckFactory(m_factory->CreateOrNExpression(children, orN.Ref()),
                     origin::fetcher_line::kNary);
        return oqa::query_interface_cast<IExpression>(orN.Get());
    }

    // Both are held by reference and must outlive the maker.
    const CategoryImage& m_image;
    ICategoryFactory& m_categoryFactory;
    oqa::Ptr<IRuleFactory> m_ruleFactory;
    oqa::Ptr<IExpressionFactory2> m_factory;
};

}  // namespace

oqa::Ptr<IExpression> MakeExpression(const CategoryImage& image, std::uint32_t root,
                                     ICategoryFactory& categoryFactory) {
    return ExpressionMaker(image, categoryFactory).Make(root);
}

}  // namespace fc::image

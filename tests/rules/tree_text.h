/*
 * Reads a small text notation by recursive descent and calls the expression factory for each node
 * that is not null. BuildTree sets up a TreeParser for one text; Parse reads one node, which takes
 * its name, reads its children the same way and has the object created last, so children exist
 * before their parent. Malformed text throws std::invalid_argument, while a factory call that
 * fails is recorded as a test failure.
 */
#pragma once
// Expression trees built from text, for the rule-model tests.
//
//   BuildTree(factory, "And(Or(a,b),Not(c))")  leaves are string Equal operations on field
//                                              0 whose value is the leaf's name; "null" is
//                                              a null child; And/Or/Not/AndN/OrN nest.
// fc::testing::ExpressionText writes such a tree back in the same notation.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fc/expression.h"
#include "framework/object_model.h"

namespace fc::testing {

class TreeParser {
public:
    TreeParser(fc::IExpressionFactory2& factory, std::string_view text)
        : m_factory(factory), m_text(text) {}

    oqa::Ptr<fc::IExpression> Parse() {
        oqa::Ptr<fc::IExpression> tree = Node();
        // One node must use up the whole text: in "And(a,b))" it ends at position 8 of 9, so the
        // extra parenthesis is refused.
        if (m_pos != m_text.size())
            throw std::invalid_argument("trailing text in tree");
        return tree;
    }

private:
    oqa::Ptr<fc::IExpression> Node() {
        const std::string name = Name();
        if (name == "null")
            return nullptr;
        // The end is checked first, because a lone leaf such as "a" ends the text right after its
        // name.
        if (m_pos >= m_text.size() || m_text[m_pos] != '(')
            return Leaf(name);
        ++m_pos;
        std::vector<oqa::Ptr<fc::IExpression>> children;
        while (true) {
            // A child is read before the closing parenthesis is looked for, so Make gets at least
            // one entry, and an empty place becomes a leaf with an empty name.
            children.push_back(Node());
            if (m_pos >= m_text.size())
                throw std::invalid_argument("unclosed node");
            if (m_text[m_pos++] == ')')
                break;
        }
        return Make(name, children);
    }

    std::string Name() {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() &&
               std::string_view("(),").find(m_text[m_pos]) == std::string_view::npos)
            ++m_pos;
        return std::string(m_text.substr(start, m_pos - start));
    }

    // Widens the name byte by byte, which gives the right text for ASCII names only.
    oqa::Ptr<fc::IExpression> Leaf(const std::string& name) {
        oqa::Ptr<fc::IExpression> leaf;
        EXPECT_EQ(m_factory.CreateStringOperationExpression(
                      fc::EnumHolder(0u), fc::EnumHolder(0u),
                      std::u16string(name.begin(), name.end()), leaf.Ref()),
                  oqa::sOk);
        return leaf;
    }

    oqa::Ptr<fc::IExpression> Make(const std::string& name,
                                   const std::vector<oqa::Ptr<fc::IExpression>>& children) {
        oqa::Ptr<fc::IExpression> node;
        if (name == "And" || name == "Or") {
            if (children.size() != 2)
                throw std::invalid_argument("And/Or take two children");
            // Both creators belong to the base interface and take the same parameters, so one
            // member pointer can stand for either.
            const auto create = name == "And" ? &fc::IExpressionFactory::CreateAndExpression
                                              : &fc::IExpressionFactory::CreateOrExpression;
            EXPECT_EQ((m_factory.*create)(children[0].Get(), children[1].Get(), node.Ref()),
                      oqa::sOk);
        } else if (name == "Not") {
            EXPECT_EQ(m_factory.CreateNotExpression(children.at(0).Get(), node.Ref()), oqa::sOk);
        } else if (name == "AndN") {
            oqa::Ptr<fc::IAndNExpression> andN;
            EXPECT_EQ(m_factory.CreateAndNExpression(children, andN.Ref()), oqa::sOk);
            node = andN;
        } else if (name == "OrN") {
            oqa::Ptr<fc::IOrNExpression> orN;
            EXPECT_EQ(m_factory.CreateOrNExpression(children, orN.Ref()), oqa::sOk);
            node = orN;
        } else {
            throw std::invalid_argument("unknown node " + name);
        }
        return node;
    }

    fc::IExpressionFactory2& m_factory;
    // Not a copy, so the text must outlive the parser. BuildTree parses within a single statement.
    std::string_view m_text;
    std::size_t m_pos = 0;
};

inline oqa::Ptr<fc::IExpression> BuildTree(fc::IExpressionFactory2& factory,
                                           std::string_view text) {
    return TreeParser(factory, text).Parse();
}

}  // namespace fc::testing

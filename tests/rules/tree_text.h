#pragma once
// Expression trees written as text, for the rule-model tests.
//
//   BuildTree(factory, "And(Or(a,b),Not(c))")  leaves are string Equal operations on field
//                                              0 whose value is the leaf's name; "null" is
//                                              a null child; And/Or/Not/AndN/OrN nest.
//   PrintTree(expression)                      the same notation back; other kinds print
//                                              as Ver(f,o,1.2.3.4|tail), Num(f,o,v),
//                                              In(f,{...sorted}), NotIn, Cat(hex id), Flag,
//                                              Str(f,o,value) unless field and operation are 0.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fc/category.h"
#include "fc/expression.h"
#include "oqa/object_model.h"
#include "oqa/text.h"

namespace rules_test {

class TreeParser {
public:
    TreeParser(fc::IExpressionFactory2& factory, std::string_view text)
        : m_factory(factory), m_text(text) {}

    oqa::Ptr<fc::IExpression> Parse() {
        oqa::Ptr<fc::IExpression> tree = Node();
        if (m_pos != m_text.size())
            throw std::invalid_argument("trailing text in tree");
        return tree;
    }

private:
    oqa::Ptr<fc::IExpression> Node() {
        const std::string name = Name();
        if (name == "null")
            return nullptr;
        if (m_pos >= m_text.size() || m_text[m_pos] != '(')
            return Leaf(name);
        ++m_pos;
        std::vector<oqa::Ptr<fc::IExpression>> children;
        while (true) {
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
    std::string_view m_text;
    std::size_t m_pos = 0;
};

inline oqa::Ptr<fc::IExpression> BuildTree(fc::IExpressionFactory2& factory,
                                           std::string_view text) {
    return TreeParser(factory, text).Parse();
}

class TreePrinter final : public oqa::StackObject<fc::IExpressionVisitor3> {
public:
    std::string text;

    void Print(fc::IExpression* e) {
        if (!e) {
            text += "null";
            return;
        }
        const oqa::result_t applied = e->Apply(this);
        if (OQA_FAILED(applied))
            text += "<failed>";
    }

    oqa::result_t VisitStringOperation(fc::IStringOperationExpression* e) noexcept override {
        fc::EnumHolder field, operation;
        std::u16string value;
        e->GetField(&field);
        e->GetOperation(&operation);
        e->GetValue(&value);
        const std::string utf8 = oqa::Utf16ToUtf8Lossy(value);
        if (field.value == 0 && operation.value == 0)
            text += utf8;
        else
            text += "Str(" + Numbers(field, operation) + "," + utf8 + ")";
        return oqa::sOk;
    }
    oqa::result_t VisitVersionOperation(fc::IVersionOperationExpression* e) noexcept override {
        fc::EnumHolder field, operation;
        fc::VersionValue value;
        e->GetField(&field);
        e->GetOperation(&operation);
        e->GetValue(&value);
        text += "Ver(" + Numbers(field, operation) + ",";
        for (std::size_t i = 0; i < 4; ++i)
            text += (i ? "." : "") + std::to_string(value.components[i]);
        text += "|" + oqa::Utf16ToUtf8Lossy(value.tail) + ")";
        return oqa::sOk;
    }
    oqa::result_t VisitNumberOperation(fc::INumberOperationExpression* e) noexcept override {
        fc::EnumHolder field, operation;
        std::uint32_t value = 0;
        e->GetField(&field);
        e->GetOperation(&operation);
        e->GetValue(&value);
        text += "Num(" + Numbers(field, operation) + "," + std::to_string(value) + ")";
        return oqa::sOk;
    }
    oqa::result_t VisitAnd(fc::IAndExpression* e) noexcept override {
        return PrintBinary("And", e);
    }
    oqa::result_t VisitOr(fc::IOrExpression* e) noexcept override { return PrintBinary("Or", e); }
    oqa::result_t VisitNot(fc::INotExpression* e) noexcept override {
        oqa::Ptr<fc::IExpression> child;
        e->GetExpression(child.Ref());
        text += "Not(";
        Print(child.Get());
        text += ")";
        return oqa::sOk;
    }
    oqa::result_t VisitCategory(fc::ICategoryExpression* e) noexcept override {
        oqa::Ptr<fc::ICategory> category;
        text += "Cat(";
        if (OQA_SUCCEEDED(e->GetCategory(category.Ref()))) {
            fc::CategoryId id;
            category->GetId(&id);
            char hex[3];
            for (const std::uint8_t b : id.bytes) {
                std::snprintf(hex, sizeof hex, "%02x", b);
                text += hex;
            }
        } else {
            text += "null";
        }
        text += ")";
        return oqa::sOk;
    }
    oqa::result_t VisitFileFlag(fc::IFileFlagExpression*) noexcept override {
        text += "Flag";
        return oqa::sOk;
    }
    oqa::result_t VisitInList(fc::IInListExpression* e) noexcept override {
        return PrintList("In", e);
    }
    oqa::result_t VisitNotInList(fc::INotInListExpression* e) noexcept override {
        return PrintList("NotIn", e);
    }
    oqa::result_t VisitAndN(fc::IAndNExpression* e) noexcept override {
        return PrintNary("AndN", e);
    }
    oqa::result_t VisitOrN(fc::IOrNExpression* e) noexcept override { return PrintNary("OrN", e); }
    oqa::result_t VisitBytesInList(fc::IBytesInListExpression*) noexcept override {
        text += "BytesIn";
        return oqa::sOk;
    }
    oqa::result_t VisitBytesNotInList(fc::IBytesNotInListExpression*) noexcept override {
        text += "BytesNotIn";
        return oqa::sOk;
    }

private:
    static std::string Numbers(fc::EnumHolder field, fc::EnumHolder operation) {
        return std::to_string(field.value) + "," + std::to_string(operation.value);
    }

    template <class Binary>
    oqa::result_t PrintBinary(const char* name, Binary* e) {
        oqa::Ptr<fc::IExpression> left, right;
        e->GetLeftExpression(left.Ref());
        e->GetRightExpression(right.Ref());
        text += std::string(name) + "(";
        Print(left.Get());
        text += ",";
        Print(right.Get());
        text += ")";
        return oqa::sOk;
    }

    template <class Nary>
    oqa::result_t PrintNary(const char* name, Nary* e) {
        std::vector<oqa::Ptr<fc::IExpression>> children;
        e->GetExpressions(&children);
        text += std::string(name) + "(";
        for (std::size_t i = 0; i < children.size(); ++i) {
            text += i ? "," : "";
            Print(children[i].Get());
        }
        text += ")";
        return oqa::sOk;
    }

    template <class List>
    oqa::result_t PrintList(const char* name, List* e) {
        fc::EnumHolder field;
        std::vector<std::u16string> values;
        e->GetField(&field);
        e->GetValues(&values);
        std::sort(values.begin(), values.end());
        text += std::string(name) + "(" + std::to_string(field.value) + ",{";
        for (std::size_t i = 0; i < values.size(); ++i)
            text += (i ? "," : "") + oqa::Utf16ToUtf8Lossy(values[i]);
        text += "})";
        return oqa::sOk;
    }
};

inline std::string PrintTree(fc::IExpression* e) {
    TreePrinter printer;
    printer.Print(e);
    return printer.text;
}

}  // namespace rules_test

/*
 * Turns an expression tree into one line of text by walking it as a visitor. Of puts a visitor on
 * the stack and applies the root to it; the node answers by calling the matching Visit method,
 * which appends to m_text. Nodes with children go through Binary, Nary or VisitNot, which call
 * Child, and Child applies the same visitor again, so the text grows in depth-first order. A
 * result other than sOk travels back up through these calls to Of, which then returns a fixed
 * marker in place of the partial text.
 */
#pragma once
// Writes an expression tree as text, so that tests can compare trees in one line:
//   And(Str(Equal,File.Name,"b"),Num(Equal,Signature.Flags,5))
// Fields and operations are written by their numbers within their kind:
//   Str(op,field,"value")  Ver(op,field,"text")  Num(op,field,value)
//   In(field,{a,b})  NotIn(field,{a,b})  And(l,r)  Or(l,r)  Not(x)  AndN(a,b,...)  OrN(...)

#include <algorithm>
#include <string>
#include <vector>

#include "fc/expression.h"
#include "fc/rule.h"
#include "oqa/text.h"

namespace package_test {

class ExpressionText final : public fc::IExpressionVisitor2 {
public:
    // Builds a fresh visitor for each call, so no text carries over between trees. A null root
    // gives "null", the same word Child writes for a null operand, and a failed visit gives a
    // marker that no well-formed tree produces.
    static std::string Of(fc::IExpression* expression) {
        ExpressionText visitor;
        if (!expression)
            return "null";
        if (expression->Apply(&visitor) != oqa::sOk)
            return "<visit failed>";
        return visitor.m_text;
    }
    // The rule itself must not be null, since it is dereferenced at once. The expression is held
    // in a Ptr until Of has returned its string, so the tree stays alive during the walk.
    static std::string OfRule(fc::IRule* rule) {
        oqa::Ptr<fc::IExpression> expression;
        if (rule->GetExpression(expression.Ref()) != oqa::sOk)
            return "<no expression>";
        return Of(expression.Get());
    }

    // The visitor lives on the stack of Of, so reference counts are constant and Release must not
    // delete anything. Nobody may keep the pointer after Apply returns.
    std::uint32_t AddRef() noexcept override { return 1; }
    std::uint32_t Release() noexcept override { return 1; }
    oqa::result_t QueryInterface(oqa::InterfaceId, void**) noexcept override {
        return oqa::eNotImplemented;
    }

    // With operation 0, field 3 and value "a" this appends Str(0,3,"a"). The visit methods are
    // noexcept, so an allocation failure while the text grows ends the process instead of
    // returning a code.
    oqa::result_t VisitStringOperation(fc::IStringOperationExpression* e) noexcept override {
        fc::EnumHolder op, field;
        std::u16string value;
        e->GetOperation(&op);
        e->GetField(&field);
        e->GetValue(&value);
        m_text += "Str(" + std::to_string(op.value) + "," + std::to_string(field.value) + ",\"" +
                  oqa::Utf16ToUtf8Lossy(value) + "\")";
        return oqa::sOk;
    }
    oqa::result_t VisitVersionOperation(fc::IVersionOperationExpression* e) noexcept override {
        fc::EnumHolder op, field;
        fc::VersionValue value;
        e->GetOperation(&op);
        e->GetField(&field);
        e->GetValue(&value);
        m_text += "Ver(" + std::to_string(op.value) + "," + std::to_string(field.value) + ",\"" +
                  oqa::Utf16ToUtf8Lossy(value.text) + "\")";
        return oqa::sOk;
    }
    oqa::result_t VisitAnd(fc::IAndExpression* e) noexcept override { return Binary("And", e); }
    oqa::result_t VisitOr(fc::IOrExpression* e) noexcept override { return Binary("Or", e); }
    oqa::result_t VisitNot(fc::INotExpression* e) noexcept override {
        oqa::Ptr<fc::IExpression> child;
        e->GetExpression(child.Ref());
        m_text += "Not(";
        // The closing bracket is added even when the child fails; Of throws that text away, so
        // only rc matters then.
        const oqa::result_t rc = Child(child.Get());
        m_text += ")";
        return rc;
    }
    // Category and file flag nodes are written as a bare word without their contents, so a text
    // comparison can't tell two such nodes apart.
    oqa::result_t VisitCategory(fc::ICategoryExpression*) noexcept override {
        m_text += "Category";
        return oqa::sOk;
    }
    oqa::result_t VisitFileFlag(fc::IFileFlagExpression*) noexcept override {
        m_text += "FileFlag";
        return oqa::sOk;
    }
    oqa::result_t VisitInList(fc::IInListExpression* e) noexcept override { return List("In", e); }
    oqa::result_t VisitNotInList(fc::INotInListExpression* e) noexcept override {
        return List("NotIn", e);
    }
    oqa::result_t VisitNumberOperation(fc::INumberOperationExpression* e) noexcept override {
        fc::EnumHolder op, field;
        std::uint32_t value = 0;
        e->GetOperation(&op);
        e->GetField(&field);
        e->GetValue(&value);
        m_text += "Num(" + std::to_string(op.value) + "," + std::to_string(field.value) + "," +
                  std::to_string(value) + ")";
        return oqa::sOk;
    }
    oqa::result_t VisitAndN(fc::IAndNExpression* e) noexcept override { return Nary("AndN", e); }
    oqa::result_t VisitOrN(fc::IOrNExpression* e) noexcept override { return Nary("OrN", e); }

private:
    // A missing operand counts as success and shows up in the text, so a tree with a hole can
    // still be compared.
    oqa::result_t Child(fc::IExpression* child) {
        if (!child) {
            m_text += "null";
            return oqa::sOk;
        }
        return child->Apply(this);
    }
    // Writes the left operand before the right one, so And(a,b) and And(b,a) give different texts.
    // The right side is skipped once the left has failed.
    template <class E>
    oqa::result_t Binary(const char* name, E* e) {
        oqa::Ptr<fc::IExpression> left, right;
        e->GetLeftExpression(left.Ref());
        e->GetRightExpression(right.Ref());
        m_text += std::string(name) + "(";
        oqa::result_t rc = Child(left.Get());
        m_text += ",";
        if (rc == oqa::sOk)
            rc = Child(right.Get());
        m_text += ")";
        return rc;
    }
    template <class E>
    oqa::result_t List(const char* name, E* e) {
        fc::EnumHolder field;
        std::vector<std::u16string> values;
        e->GetField(&field);
        e->GetValues(&values);
        // Sorting makes the text independent of the order in which the node returns its values.
        // The order is that of strings, not numbers: "9" and "10" come out as {10,9}. Duplicates
        // stay in.
        std::sort(values.begin(), values.end());
        m_text += std::string(name) + "(" + std::to_string(field.value) + ",{";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0)
                m_text += ",";
            m_text += oqa::Utf16ToUtf8Lossy(values[i]);
        }
        m_text += "})";
        return oqa::sOk;
    }
    // Unlike List, this keeps the children in the order the node gives them, so their order is
    // part of what a test compares. No children gives "AndN()" or "OrN()", and the loop stops at
    // the first child that fails.
    template <class E>
    oqa::result_t Nary(const char* name, E* e) {
        std::vector<oqa::Ptr<fc::IExpression>> children;
        e->GetExpressions(&children);
        m_text += std::string(name) + "(";
        oqa::result_t rc = oqa::sOk;
        for (std::size_t i = 0; i < children.size() && rc == oqa::sOk; ++i) {
            if (i > 0)
                m_text += ",";
            rc = Child(children[i].Get());
        }
        m_text += ")";
        return rc;
    }

    std::string m_text;
};

}  // namespace package_test

/*
 * Turns an expression tree into one line of text by walking it with a visitor. Print hands the
 * visitor to a node through Apply, the node calls back the Visit method of its kind, and that
 * method appends to one shared string, calling Print again for any children. The text therefore
 * grows depth first, in the order the calls are made. The free functions at the end each start
 * from a fresh printer or build on one that does, so no text carries over between calls.
 */
#include "support/expression_text.h"

#include <algorithm>
#include <vector>

#include "fc/category.h"
#include "fc/category_id_text.h"
#include "framework/object_model.h"
#include "framework/text.h"

namespace fc::testing {
namespace {

class ExpressionPrinter final : public oqa::StackObject<fc::IExpressionVisitor3> {
public:
    std::string text;

    // Entry point for the root and for every child. Null is handled here, so the Visit methods can
    // pass on child pointers without checking them.
    void Print(fc::IExpression* e) {
        if (!e) {
            text += "null";
            return;
        }
        // The Visit methods below all return sOk, so a failing child is marked where it stands and
        // its parent still closes its bracket, as in And(a,<failed>).
        if (OQA_FAILED(e->Apply(this)))
            text += "<failed>";
    }

    oqa::result_t VisitStringOperation(fc::IStringOperationExpression* e) noexcept override {
        fc::EnumHolder operation, field;
        std::u16string value;
        e->GetOperation(&operation);
        e->GetField(&field);
        e->GetValue(&value);
        const std::string utf8 = oqa::Utf16ToUtf8Lossy(value);
        // Both numbers must be 0 for the short form: operation 0 on field 3 is still written in
        // full, as Str(0,3,"a.exe").
        if (operation.value == 0 && field.value == 0)
            text += utf8;
        else
            text += "Str(" + Numbers(operation, field) + ",\"" + utf8 + "\")";
        return oqa::sOk;
    }
    oqa::result_t VisitVersionOperation(fc::IVersionOperationExpression* e) noexcept override {
        fc::EnumHolder operation, field;
        fc::VersionValue value;
        e->GetOperation(&operation);
        e->GetField(&field);
        e->GetValue(&value);
        text += "Ver(" + Numbers(operation, field) + ",";
        for (std::size_t i = 0; i < value.components.size(); ++i)
            text += (i ? "." : "") + std::to_string(value.components[i]);
        text += "|" + oqa::Utf16ToUtf8Lossy(value.tail) + ",\"" +
                oqa::Utf16ToUtf8Lossy(value.text) + "\")";
        return oqa::sOk;
    }
    oqa::result_t VisitNumberOperation(fc::INumberOperationExpression* e) noexcept override {
        fc::EnumHolder operation, field;
        std::uint32_t value = 0;
        e->GetOperation(&operation);
        e->GetField(&field);
        e->GetValue(&value);
        text += "Num(" + Numbers(operation, field) + "," + std::to_string(value) + ")";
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
        fc::CategoryId id;
        // The order matters: the pointer is tested before GetId is called through it. A failed
        // call, a null category and a failed GetId all end as Cat(null).
        if (OQA_SUCCEEDED(e->GetCategory(category.Ref())) && category &&
            OQA_SUCCEEDED(category->GetId(&id)))
            text += "Cat(" + fc::FormatCategoryId(id) + ")";
        else
            text += "Cat(null)";
        return oqa::sOk;
    }
    oqa::result_t VisitFileFlag(fc::IFileFlagExpression*) noexcept override {
        text += "FileFlag";
        return oqa::sOk;
    }
    oqa::result_t VisitInList(fc::IInListExpression* e) noexcept override {
        return PrintList("In", e, Utf8);
    }
    oqa::result_t VisitNotInList(fc::INotInListExpression* e) noexcept override {
        return PrintList("NotIn", e, Utf8);
    }
    oqa::result_t VisitAndN(fc::IAndNExpression* e) noexcept override {
        return PrintNary("AndN", e);
    }
    oqa::result_t VisitOrN(fc::IOrNExpression* e) noexcept override { return PrintNary("OrN", e); }
    oqa::result_t VisitBytesInList(fc::IBytesInListExpression* e) noexcept override {
        return PrintList("BytesIn", e, Hex);
    }
    oqa::result_t VisitBytesNotInList(fc::IBytesNotInListExpression* e) noexcept override {
        return PrintList("BytesNotIn", e, Hex);
    }

private:
    static std::string Numbers(fc::EnumHolder operation, fc::EnumHolder field) {
        return std::to_string(operation.value) + "," + std::to_string(field.value);
    }

    static std::string Utf8(const std::u16string& text) { return oqa::Utf16ToUtf8Lossy(text); }

    // Two digits per byte, high half first, with leading zeros kept: the bytes 0x0a, 0x1b become
    // 0a1b, so byte boundaries stay readable.
    static std::string Hex(const fc::ByteString& bytes) {
        static constexpr char digits[] = "0123456789abcdef";
        std::string hex;
        for (const std::uint8_t b : bytes) {
            hex.push_back(digits[b >> 4]);
            hex.push_back(digits[b & 0xF]);
        }
        return hex;
    }

    // Serves And and Or alike, as it needs only the two getters. Operands keep their order, so
    // And(a,b) and And(b,a) are different texts.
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
        // The vector holds references to the children while they are printed. Unlike list members
        // they are not sorted, so their order is part of the comparison; no children gives AndN().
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

    // The writer passed in settles the member type: Utf8 makes the values UTF-16 strings, Hex
    // makes them byte strings.
    template <class List, class Member>
    oqa::result_t PrintList(const char* name, List* e, std::string (*write)(const Member&)) {
        fc::EnumHolder field;
        std::vector<Member> values;
        e->GetField(&field);
        e->GetValues(&values);
        // Sorting is done on the raw values, before conversion to text. Duplicates are kept, so a
        // repeated member appears twice.
        std::sort(values.begin(), values.end());
        text += std::string(name) + "(" + std::to_string(field.value) + ",{";
        for (std::size_t i = 0; i < values.size(); ++i)
            text += (i ? "," : "") + write(values[i]);
        text += "})";
        return oqa::sOk;
    }
};

}  // namespace

std::string ExpressionText(fc::IExpression* expression) {
    ExpressionPrinter printer;
    printer.Print(expression);
    return printer.text;
}

// Any result but sOk counts as handing none out; sOk with a null pointer is written as "null"
// instead.
std::string RuleExpressionText(fc::IRule* rule) {
    oqa::Ptr<fc::IExpression> expression;
    if (rule->GetExpression(expression.Ref()) != oqa::sOk)
        return "<no expression>";
    return ExpressionText(expression.Get());
}

std::string RulesText(fc::IRuleEnumerator* rules) {
    if (!rules)
        return "null";
    std::string text;
    // This moves the caller's own enumerator, which is left wherever the loop below stops.
    rules->Reset();
    while (rules->MoveNext() == oqa::sOk) {
        oqa::Ptr<fc::IRule> rule;
        std::int32_t weight = 0;
        // The first rule that can't be read ends the text, keeping the rules before it: "a:5
        // <failed>".
        if (rules->GetCurrent(rule.Ref()) != oqa::sOk || rule->GetWeight(&weight) != oqa::sOk)
            return text + " <failed>";
        // Two rules with weights 5 and 7 on plain names give "a:5 b:7"; no rules give an empty
        // string, distinct from "null".
        text += (text.empty() ? "" : " ") + RuleExpressionText(rule.Get()) + ":" +
                std::to_string(weight);
    }
    return text;
}

}  // namespace fc::testing

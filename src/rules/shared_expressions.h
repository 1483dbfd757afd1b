#pragma once
// The expression kinds and the rule, written once for both of their forms: the heap form
// that the factories hand out (each object counted and freed on its own, holding counted
// references to its operands) and the arena form that the package reader makes (see
// rules/rule_arena.h and rules/arena_expressions.cpp).
//
// A form is a class that names, for a kind:
//   Context                      what a constructor takes first (the arena, or nothing);
//   Object<Derived, Interfaces>  the object model base, constructed from the Context;
//   Child                        a held operand, with Raw(child) giving its pointer;
//   Text                         a held string value;
//   Operands                     the operands of an n-ary node, built from (Context,
//                                children), read through View();
//   Members                      the members of a string list: Contains, ForEach, Size, and
//                                FailureTracer(owner), the tracer a failed getter reports to.
// The kinds add nothing per object to what a form holds: an arena object stays as small and
// as cheap to make as its form's members.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fc/expression.h"
#include "fc/rule.h"
#include "framework/errors.h"
#include "framework/object_model.h"
#include "framework/out_param.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"
#include "rules/expression_data.h"
#include "rules/expression_getters.h"

namespace fc::detail {

inline IExpression* Raw(IExpression* child) noexcept {
    return child;
}
inline IExpression* Raw(const oqa::Ptr<IExpression>& child) noexcept {
    return child.Get();
}

// ---- The kinds ----

// What every operation holds: the field and the operation code.
template <class Form, class Derived, class Interface, class... Extra>
class OperationExpression : public Form::template Object<Derived, Interface, Extra...> {
    using Base = typename Form::template Object<Derived, Interface, Extra...>;

public:
    OperationExpression(typename Form::Context context, std::uint32_t operation, FieldId field)
        : Base(context), m_field(field), m_operation(operation) {}

    oqa::result_t GetField(EnumHolder* field) noexcept override {
        return oqa::StoreOut(field, EnumHolder(m_field));
    }
    oqa::result_t GetOperation(EnumHolder* operation) noexcept override {
        return oqa::StoreOut(operation, EnumHolder(m_operation));
    }

    FieldId Field() const noexcept { return m_field; }
    std::uint32_t Code() const noexcept { return m_operation; }

private:
    const FieldId m_field;
    const std::uint32_t m_operation;
};

template <class Form>
class StringOperationExpression final
    : public OperationExpression<Form, StringOperationExpression<Form>, IStringOperationExpression,
                                 ExpressionData> {
    using Base = OperationExpression<Form, StringOperationExpression<Form>,
                                     IStringOperationExpression, ExpressionData>;

public:
    StringOperationExpression(typename Form::Context context, std::uint32_t operation,
                              FieldId field, typename Form::Text value)
        : Base(context, operation, field), m_value(std::move(value)) {}

    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitStringOperation(this);
    }
    oqa::result_t GetValue(std::u16string* value) noexcept override try {
        return oqa::StoreOut(value, std::u16string_view(m_value));
    }
    OQA_CATCH_RETURN(nullptr)
    std::optional<std::u16string_view> StringValue() noexcept override { return m_value; }
    std::u16string_view Value() const noexcept { return m_value; }

private:
    const typename Form::Text m_value;
};

template <class Form>
class VersionOperationExpression final
    : public OperationExpression<Form, VersionOperationExpression<Form>,
                                 IVersionOperationExpression, ExpressionData> {
    using Base = OperationExpression<Form, VersionOperationExpression<Form>,
                                     IVersionOperationExpression, ExpressionData>;

public:
    VersionOperationExpression(typename Form::Context context, std::uint32_t operation,
                               FieldId field, VersionValue value)
        : Base(context, operation, field), m_value(std::move(value)) {}

    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitVersionOperation(this);
    }
    oqa::result_t GetValue(VersionValue* value) noexcept override try {
        return oqa::StoreOut(value, m_value);
    }
    OQA_CATCH_RETURN(nullptr)
    const VersionValue* Version() noexcept override { return &m_value; }
    const VersionValue& Value() const noexcept { return m_value; }

private:
    const VersionValue m_value;
};

template <class Form>
class NumberOperationExpression final
    : public OperationExpression<Form, NumberOperationExpression<Form>,
                                 INumberOperationExpression> {
    using Base =
        OperationExpression<Form, NumberOperationExpression<Form>, INumberOperationExpression>;

public:
    NumberOperationExpression(typename Form::Context context, std::uint32_t operation,
                              FieldId field, std::uint32_t value)
        : Base(context, operation, field), m_value(value) {}

    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitNumberOperation(this);
    }
    oqa::result_t GetValue(std::uint32_t* value) noexcept override {
        return oqa::StoreOut(value, m_value);
    }
    std::uint32_t Value() const noexcept { return m_value; }

private:
    const std::uint32_t m_value;
};

// And and Or differ only in their interface and visitor slot. A null operand is handed
// out as "Not initialized".
template <class Form, class Derived, class Interface>
class BinaryExpression : public Form::template Object<Derived, Interface> {
    using Base = typename Form::template Object<Derived, Interface>;

public:
    BinaryExpression(typename Form::Context context, IExpression* left, IExpression* right)
        : Base(context), m_left(left), m_right(right) {}

    oqa::result_t GetLeftExpression(IExpression** left) noexcept override {
        return HandOutExpression(Raw(m_left), left);
    }
    oqa::result_t GetRightExpression(IExpression** right) noexcept override {
        return HandOutExpression(Raw(m_right), right);
    }

    IExpression* Left() const noexcept { return Raw(m_left); }
    IExpression* Right() const noexcept { return Raw(m_right); }

private:
    const typename Form::Child m_left;
    const typename Form::Child m_right;
};

template <class Form>
class AndExpression final : public BinaryExpression<Form, AndExpression<Form>, IAndExpression> {
public:
    using Base = BinaryExpression<Form, AndExpression<Form>, IAndExpression>;
    using Base::Base;
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitAnd(this);
    }
};

template <class Form>
class OrExpression final : public BinaryExpression<Form, OrExpression<Form>, IOrExpression> {
public:
    using Base = BinaryExpression<Form, OrExpression<Form>, IOrExpression>;
    using Base::Base;
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitOr(this);
    }
};

// Not and the rule: one held expression, handed out by GetExpression.
template <class Form, class Derived, class Interface>
class OneExpressionHolder : public Form::template Object<Derived, Interface> {
    using Base = typename Form::template Object<Derived, Interface>;

public:
    OneExpressionHolder(typename Form::Context context, IExpression* expression)
        : Base(context), m_expression(expression) {}

    oqa::result_t GetExpression(IExpression** expression) noexcept override {
        return HandOutExpression(Raw(m_expression), expression);
    }

    IExpression* Held() const noexcept { return Raw(m_expression); }

private:
    const typename Form::Child m_expression;
};

template <class Form>
class NotExpression final : public OneExpressionHolder<Form, NotExpression<Form>, INotExpression> {
public:
    using Base = OneExpressionHolder<Form, NotExpression<Form>, INotExpression>;
    using Base::Base;
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitNot(this);
    }
};

// AndN and OrN: two interface pointers, the primary IExpression2 (also answering
// IExpression) and the node's own interface, which the visitor always receives.
template <class Form, class Derived, class NodeInterface>
class NaryExpression
    : public Form::template Object<Derived, IExpression2, NodeInterface, ExpressionData> {
    using Base =
        typename Form::template Object<Derived, IExpression2, NodeInterface, ExpressionData>;

public:
    // Ptr<> of the concrete class needs one unambiguous id.
    static constexpr oqa::InterfaceId Id = NodeInterface::Id;

    // `room`: what the form's Operands may take besides (the arena form: memory set aside
    // for the operands).
    template <class Children, class... Room>
    NaryExpression(typename Form::Context context, const Children& children, Room... room)
        : Base(context), m_children(context, children, room...) {}

    void* FindInterface(oqa::InterfaceId iid) noexcept {
        IExpression2* primary = this;
        switch (iid) {
            case oqa::IObject::Id:
            case IExpression::Id:
            case IExpression2::Id:
                return primary;
            case NodeInterface::Id:
                return static_cast<NodeInterface*>(this);
            case IExpressionData::Id:
                return static_cast<IExpressionData*>(this);
            default:
                return Base::FindInterface(iid);  // what the form's objects answer besides
        }
    }

    oqa::result_t Apply2(IExpressionVisitor2* visitor) noexcept override {
        return static_cast<NodeInterface*>(this)->Apply(visitor);
    }
    oqa::result_t GetExpressions(std::vector<oqa::Ptr<IExpression>>* children) noexcept override {
        return CopyOperands(m_children.View(), children);
    }
    std::span<IExpression* const> Operands() noexcept override { return m_children.View(); }

protected:
    NodeInterface* Node() noexcept { return this; }

private:
    const typename Form::Operands m_children;
};

template <class Form>
class AndNExpression final : public NaryExpression<Form, AndNExpression<Form>, IAndNExpression> {
public:
    using Base = NaryExpression<Form, AndNExpression<Form>, IAndNExpression>;
    using Base::Base;
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitAndN(this->Node());
    }
};

template <class Form>
class OrNExpression final : public NaryExpression<Form, OrNExpression<Form>, IOrNExpression> {
public:
    using Base = NaryExpression<Form, OrNExpression<Form>, IOrNExpression>;
    using Base::Base;
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitOrN(this->Node());
    }
};

// In and NotIn share everything but their interface and visitor slot.
template <class Form, class Derived, class Interface>
class StringListExpression : public Form::template Object<Derived, Interface, ExpressionData> {
    using Base = typename Form::template Object<Derived, Interface, ExpressionData>;

public:
    StringListExpression(typename Form::Context context, FieldId field,
                         typename Form::Members values)
        : Base(context), m_field(field), m_values(std::move(values)) {}

    oqa::result_t GetField(EnumHolder* field) noexcept override {
        return oqa::StoreOut(field, EnumHolder(m_field));
    }
    oqa::result_t GetValues(std::vector<std::u16string>* values) noexcept override try {
        if (!values)
            return oqa::eInvalidArgument;
        values->reserve(values->size() + m_values.Size());
        m_values.ForEach([&](std::u16string_view text) { values->emplace_back(text); });
        return oqa::sOk;
    }
    OQA_CATCH_RETURN(m_values.FailureTracer(*this))
    oqa::result_t Contains(std::u16string_view value) noexcept override {
        return m_values.Contains(value) ? oqa::sOk : oqa::sFalse;
    }
    void VisitMembers(void (*visit)(void*, std::u16string_view), void* context) noexcept override {
        m_values.ForEach([&](std::u16string_view member) { visit(context, member); });
    }

    FieldId Field() const noexcept { return m_field; }
    const typename Form::Members& Members() const noexcept { return m_values; }

private:
    const FieldId m_field;
    const typename Form::Members m_values;
};

template <class Form>
class InListExpression final
    : public StringListExpression<Form, InListExpression<Form>, IInListExpression> {
public:
    using Base = StringListExpression<Form, InListExpression<Form>, IInListExpression>;
    using Base::Base;
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitInList(this);
    }
};

template <class Form>
class NotInListExpression final
    : public StringListExpression<Form, NotInListExpression<Form>, INotInListExpression> {
public:
    using Base = StringListExpression<Form, NotInListExpression<Form>, INotInListExpression>;
    using Base::Base;
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitNotInList(this);
    }
};

template <class Form>
class RuleObject final : public OneExpressionHolder<Form, RuleObject<Form>, IRule> {
    using Base = OneExpressionHolder<Form, RuleObject<Form>, IRule>;

public:
    RuleObject(typename Form::Context context, IExpression* expression, std::int32_t weight)
        : Base(context, expression), m_weight(weight) {}

    oqa::result_t GetWeight(std::int32_t* weight) noexcept override {
        return oqa::StoreOut(weight, m_weight);
    }
    std::int32_t Weight() const noexcept { return m_weight; }

private:
    const std::int32_t m_weight;
};

// ---- The heap form ----

struct HeapContext {};

template <class Derived, class... Interfaces>
class HeapObject : public oqa::Object<Derived, Interfaces...> {
protected:
    explicit HeapObject(HeapContext) noexcept {}
    ~HeapObject() = default;
};

// The operands as given, each holding one reference (null entries kept).
class CountedOperands {
public:
    CountedOperands(HeapContext, const std::vector<oqa::Ptr<IExpression>>& children) {
        m_children.reserve(children.size());
        for (const oqa::Ptr<IExpression>& child : children)
            m_children.push_back(child.Get());
        for (IExpression* child : m_children)
            if (child)
                child->AddRef();
    }
    ~CountedOperands() {
        for (IExpression* child : m_children)
            if (child)
                child->Release();
    }
    CountedOperands(const CountedOperands&) = delete;
    CountedOperands& operator=(const CountedOperands&) = delete;

    std::span<IExpression* const> View() const noexcept { return m_children; }

private:
    std::vector<IExpression*> m_children;
};

// A hash set of texts, searched with a view so that Contains allocates nothing, and the
// tracer that the factory gave the list.
class HeapTextSet {
public:
    HeapTextSet(oqa::ITracer* tracer, const std::vector<std::u16string>& values)
        : m_tracer(tracer), m_values(values.begin(), values.end()) {}

    bool Contains(std::u16string_view text) const { return m_values.find(text) != m_values.end(); }
    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (const std::u16string& member : m_values)
            visit(std::u16string_view(member));
    }
    std::size_t Size() const noexcept { return m_values.size(); }
    template <class Owner>
    oqa::ITracer* FailureTracer(const Owner&) const noexcept {
        return m_tracer.Get();
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view text) const noexcept {
            return std::hash<std::u16string_view>{}(text);
        }
    };

    oqa::Ptr<oqa::ITracer> m_tracer;
    std::unordered_set<std::u16string, Hash, std::equal_to<>> m_values;
};

struct HeapForm {
    using Context = HeapContext;
    template <class Derived, class... Interfaces>
    using Object = HeapObject<Derived, Interfaces...>;
    using Child = oqa::Ptr<IExpression>;
    using Text = std::u16string;
    using Operands = CountedOperands;
    using Members = HeapTextSet;
};

}  // namespace fc::detail

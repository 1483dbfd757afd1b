// The inner nodes: two-operand And and Or, Not, and the n-ary AndN and OrN.

#include <utility>

#include "oqa/errors.h"
#include "oqa/object_model.h"
#include "rules/expression_data.h"
#include "rules/expression_getters.h"
#include "rules/expressions.h"

namespace fc {
namespace {

// A held child handed out as IExpression: null gives "Not initialized", a child that
// does not answer IExpression "Interface not supported".
oqa::result_t HandOutChild(oqa::IObject* child, IExpression** out) noexcept {
    if (!out)
        return oqa::eInvalidArgument;
    if (!child)
        return oqa::eNotInitialized;
    return child->QueryInterface(IExpression::Id, reinterpret_cast<void**>(out));
}

// And and Or differ only in their interface and visitor slot.
template <class Derived, class Interface>
class BinaryExpression : public oqa::Object<Derived, Interface> {
public:
    BinaryExpression(IExpression* left, IExpression* right) : m_left(left), m_right(right) {}

    oqa::result_t GetLeftExpression(IExpression** left) noexcept override {
        return HandOutChild(m_left.Get(), left);
    }
    oqa::result_t GetRightExpression(IExpression** right) noexcept override {
        return HandOutChild(m_right.Get(), right);
    }

private:
    const oqa::Ptr<IExpression> m_left;
    const oqa::Ptr<IExpression> m_right;
};

class AndExpression final : public BinaryExpression<AndExpression, IAndExpression> {
public:
    using BinaryExpression::BinaryExpression;
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitAnd(this);
    }
};

class OrExpression final : public BinaryExpression<OrExpression, IOrExpression> {
public:
    using BinaryExpression::BinaryExpression;
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitOr(this);
    }
};

class NotExpression final : public oqa::Object<NotExpression, INotExpression> {
public:
    explicit NotExpression(IExpression* child) : m_child(child) {}

    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitNot(this);
    }
    oqa::result_t GetExpression(IExpression** child) noexcept override {
        return HandOutChild(m_child.Get(), child);
    }

private:
    const oqa::Ptr<IExpression> m_child;
};

// AndN and OrN: two interface pointers, the primary IExpression2 (also answering
// IExpression) and the node's own interface, which the visitor always receives.
template <class Derived, class NodeInterface>
class NaryExpression
    : public oqa::Object<Derived, IExpression2, NodeInterface, detail::ExpressionData> {
public:
    // Ptr<> of the concrete class needs one unambiguous id.
    static constexpr oqa::InterfaceId Id = NodeInterface::Id;

    explicit NaryExpression(const std::vector<oqa::Ptr<IExpression>>& children) {
        m_children.reserve(children.size());
        for (const oqa::Ptr<IExpression>& child : children)
            m_children.push_back(child.Get());
        for (IExpression* child : m_children)
            if (child)
                child->AddRef();
    }
    ~NaryExpression() {
        for (IExpression* child : m_children)
            if (child)
                child->Release();
    }

    void* FindInterface(oqa::InterfaceId iid) noexcept {
        IExpression2* primary = this;
        switch (iid) {
            case oqa::IObject::Id:
            case IExpression::Id:
            case IExpression2::Id:
                return primary;
            case NodeInterface::Id:
                return static_cast<NodeInterface*>(this);
            case detail::IExpressionData::Id:
                return static_cast<detail::IExpressionData*>(this);
            default:
                return nullptr;
        }
    }

    oqa::result_t Apply2(IExpressionVisitor2* visitor) noexcept override {
        return static_cast<NodeInterface*>(this)->Apply(visitor);
    }
    oqa::result_t GetExpressions(std::vector<oqa::Ptr<IExpression>>* children) noexcept override {
        return detail::CopyOperands(m_children, children);
    }

    std::span<IExpression* const> Operands() noexcept override { return m_children; }

protected:
    NodeInterface* Node() noexcept { return this; }

private:
    // Raw pointers, each holding one reference.
    std::vector<IExpression*> m_children;
};

class AndNExpression final : public NaryExpression<AndNExpression, IAndNExpression> {
public:
    using NaryExpression::NaryExpression;
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitAndN(Node());
    }
};

class OrNExpression final : public NaryExpression<OrNExpression, IOrNExpression> {
public:
    using NaryExpression::NaryExpression;
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitOrN(Node());
    }
};

}  // namespace

oqa::Ptr<IExpression> MakeAndExpression(IExpression* left, IExpression* right) {
    return oqa::MakeObject<AndExpression>(left, right);
}

oqa::Ptr<IExpression> MakeOrExpression(IExpression* left, IExpression* right) {
    return oqa::MakeObject<OrExpression>(left, right);
}

oqa::Ptr<IExpression> MakeNotExpression(IExpression* child) {
    return oqa::MakeObject<NotExpression>(child);
}

oqa::Ptr<IAndNExpression> MakeAndNExpression(const std::vector<oqa::Ptr<IExpression>>& children) {
    return oqa::MakeObject<AndNExpression>(children);
}

oqa::Ptr<IOrNExpression> MakeOrNExpression(const std::vector<oqa::Ptr<IExpression>>& children) {
    return oqa::MakeObject<OrNExpression>(children);
}

}  // namespace fc

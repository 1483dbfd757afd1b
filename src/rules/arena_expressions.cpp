// Arena forms of the expression kinds the package reader makes, and of the rule. Values
// and children are views into the arena; nothing here frees memory.

#include "rules/arena_expressions.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "oqa/check.h"
#include "oqa/errors.h"
#include "oqa/exception.h"
#include "oqa/out_param.h"
#include "oqa/text.h"
#include "rules/expression_data.h"
#include "rules/expression_getters.h"
#include "rules/value_parsing.h"

namespace fc::detail {
namespace {

template <class Derived, class Interface>
using Base = ArenaObject<Derived, Interface>;
// The kinds that hold values also answer the cache writer's in-place access, as the heap
// forms do.
template <class Derived, class Interface>
using DataBase = ArenaObject<Derived, Interface, ExpressionData>;

// As the heap expressions hand out a child: null "Not initialized", else as IExpression.
oqa::result_t HandOutChild(IExpression* child, IExpression** out) noexcept {
    if (!out)
        return oqa::eInvalidArgument;
    if (!child)
        return oqa::eNotInitialized;
    return child->QueryInterface(IExpression::Id, reinterpret_cast<void**>(out));
}

class StringOperation final : public DataBase<StringOperation, IStringOperationExpression> {
public:
    StringOperation(RuleArena& arena, std::uint32_t operation, FieldId field,
                    std::u16string_view value)
        : ArenaObject(arena), m_field(field), m_operation(operation), m_value(value) {}

    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitStringOperation(this);
    }
    oqa::result_t GetField(EnumHolder* field) noexcept override {
        return oqa::StoreOut(field, EnumHolder(m_field));
    }
    oqa::result_t GetOperation(EnumHolder* operation) noexcept override {
        return oqa::StoreOut(operation, EnumHolder(m_operation));
    }
    oqa::result_t GetValue(std::u16string* value) noexcept override try {
        return oqa::StoreOut(value, std::u16string(m_value));
    }
    OQA_CATCH_RETURN(nullptr)
    std::optional<std::u16string_view> StringValue() noexcept override { return m_value; }

private:
    const FieldId m_field;
    const std::uint32_t m_operation;
    const std::u16string_view m_value;
};

class VersionOperation final : public DataBase<VersionOperation, IVersionOperationExpression> {
public:
    VersionOperation(RuleArena& arena, std::uint32_t operation, FieldId field, VersionValue value)
        : ArenaObject(arena), m_field(field), m_operation(operation), m_value(std::move(value)) {}

    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitVersionOperation(this);
    }
    oqa::result_t GetField(EnumHolder* field) noexcept override {
        return oqa::StoreOut(field, EnumHolder(m_field));
    }
    oqa::result_t GetValue(VersionValue* value) noexcept override try {
        return oqa::StoreOut(value, m_value);
    }
    OQA_CATCH_RETURN(nullptr)
    oqa::result_t GetOperation(EnumHolder* operation) noexcept override {
        return oqa::StoreOut(operation, EnumHolder(m_operation));
    }
    const VersionValue* Version() noexcept override { return &m_value; }

private:
    const FieldId m_field;
    const std::uint32_t m_operation;
    const VersionValue m_value;
};

class NumberOperation final : public Base<NumberOperation, INumberOperationExpression> {
public:
    NumberOperation(RuleArena& arena, std::uint32_t operation, FieldId field, std::uint32_t value)
        : ArenaObject(arena), m_field(field), m_operation(operation), m_value(value) {}

    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitNumberOperation(this);
    }
    oqa::result_t GetField(EnumHolder* field) noexcept override {
        return oqa::StoreOut(field, EnumHolder(m_field));
    }
    oqa::result_t GetOperation(EnumHolder* operation) noexcept override {
        return oqa::StoreOut(operation, EnumHolder(m_operation));
    }
    oqa::result_t GetValue(std::uint32_t* value) noexcept override {
        return oqa::StoreOut(value, m_value);
    }

private:
    const FieldId m_field;
    const std::uint32_t m_operation;
    const std::uint32_t m_value;
};

template <class Derived, class Interface>
class Binary : public Base<Derived, Interface> {
public:
    Binary(RuleArena& arena, IExpression* left, IExpression* right)
        : Base<Derived, Interface>(arena), m_left(left), m_right(right) {}

    oqa::result_t GetLeftExpression(IExpression** left) noexcept override {
        return HandOutChild(m_left, left);
    }
    oqa::result_t GetRightExpression(IExpression** right) noexcept override {
        return HandOutChild(m_right, right);
    }

private:
    IExpression* const m_left;
    IExpression* const m_right;
};

class And final : public Binary<And, IAndExpression> {
public:
    using Binary::Binary;
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitAnd(this);
    }
};

class Or final : public Binary<Or, IOrExpression> {
public:
    using Binary::Binary;
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitOr(this);
    }
};

class Not final : public Base<Not, INotExpression> {
public:
    Not(RuleArena& arena, IExpression* child) : ArenaObject(arena), m_child(child) {}

    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitNot(this);
    }
    oqa::result_t GetExpression(IExpression** child) noexcept override {
        return HandOutChild(m_child, child);
    }

private:
    IExpression* const m_child;
};

// AndN and OrN: the primary IExpression2 (also answering IExpression) and the node's own
// interface, which the visitor always receives; the table of the heap form.
template <class Derived, class NodeInterface>
class Nary : public ArenaObject<Derived, IExpression2, NodeInterface, ExpressionData> {
    using Object = ArenaObject<Derived, IExpression2, NodeInterface, ExpressionData>;

public:
    static constexpr oqa::InterfaceId Id = NodeInterface::Id;

    Nary(RuleArena& arena, std::span<IExpression* const> children) : Object(arena) {
        IExpression** copy = arena.NewArray<IExpression*>(children.size());
        std::copy(children.begin(), children.end(), copy);
        m_children = std::span<IExpression* const>(copy, children.size());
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
            case IExpressionData::Id:
                return static_cast<IExpressionData*>(this);
            default:
                return nullptr;
        }
    }

    oqa::result_t Apply2(IExpressionVisitor2* visitor) noexcept override {
        return static_cast<NodeInterface*>(this)->Apply(visitor);
    }
    oqa::result_t GetExpressions(std::vector<oqa::Ptr<IExpression>>* children) noexcept override {
        return CopyOperands(m_children, children);
    }
    std::span<IExpression* const> Operands() noexcept override { return m_children; }

protected:
    NodeInterface* Node() noexcept { return this; }

private:
    std::span<IExpression* const> m_children;
};

class AndN final : public Nary<AndN, IAndNExpression> {
public:
    using Nary::Nary;
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitAndN(Node());
    }
};

class OrN final : public Nary<OrN, IOrNExpression> {
public:
    using Nary::Nary;
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitOrN(Node());
    }
};

// A set of texts in the arena: the members in order of first appearance, and an
// open-addressing table of their positions (twice as many slots as members, at least).
class TextSet {
public:
    TextSet(RuleArena& arena, std::size_t capacity)
        : m_members(arena.NewArray<Member>(capacity)), m_mask(SlotCount(capacity) - 1) {
        m_slots = arena.NewArray<std::uint32_t>(m_mask + 1);
        std::fill_n(m_slots, m_mask + 1, 0u);
    }

    // Adds the text unless present; `text` must stay valid (it lives in the arena).
    void Insert(std::u16string_view text) noexcept {
        const std::size_t hash = Hash(text);
        std::size_t slot = hash & m_mask;
        while (const std::uint32_t at = m_slots[slot]) {
            if (Equal(m_members[at - 1], hash, text))
                return;
            slot = (slot + 1) & m_mask;
        }
        m_members[m_size] = {text.data(), static_cast<std::uint32_t>(text.size()),
                             static_cast<std::uint32_t>(hash)};
        m_slots[slot] = static_cast<std::uint32_t>(++m_size);
    }

    bool Contains(std::u16string_view text) const noexcept {
        const std::size_t hash = Hash(text);
        for (std::size_t slot = hash & m_mask;; slot = (slot + 1) & m_mask) {
            const std::uint32_t at = m_slots[slot];
            if (!at)
                return false;
            if (Equal(m_members[at - 1], hash, text))
                return true;
        }
    }

    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (std::size_t i = 0; i < m_size; ++i)
            visit(std::u16string_view(m_members[i].data, m_members[i].size));
    }
    std::size_t Size() const noexcept { return m_size; }

private:
    // Sizes fit 32 bits: a member holds at most oqa::kMaxTextBytes units.
    struct Member {
        const char16_t* data;
        std::uint32_t size;
        std::uint32_t hash;  // the low half of the text's hash
    };

    static std::size_t SlotCount(std::size_t capacity) noexcept {
        std::size_t slots = 4;
        while (slots < 2 * capacity)
            slots *= 2;
        return slots;
    }
    static std::size_t Hash(std::u16string_view text) noexcept {
        return std::hash<std::u16string_view>{}(text);
    }
    static bool Equal(const Member& member, std::size_t hash, std::u16string_view text) noexcept {
        return member.hash == static_cast<std::uint32_t>(hash) && member.size == text.size() &&
               std::equal(text.begin(), text.end(), member.data);
    }

    Member* m_members;
    std::uint32_t* m_slots = nullptr;
    std::size_t m_mask;
    std::size_t m_size = 0;
};

template <class Derived, class Interface>
class StringList : public DataBase<Derived, Interface> {
public:
    StringList(RuleArena& arena, FieldId field, const TextSet& values)
        : DataBase<Derived, Interface>(arena), m_field(field), m_values(values) {}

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
    OQA_CATCH_RETURN(this->Arena().Tracer())
    oqa::result_t Contains(std::u16string_view value) noexcept override {
        return m_values.Contains(value) ? oqa::sOk : oqa::sFalse;
    }
    void VisitMembers(void (*visit)(void*, std::u16string_view), void* context) noexcept override {
        m_values.ForEach([&](std::u16string_view member) { visit(context, member); });
    }

private:
    const FieldId m_field;
    const TextSet m_values;
};

class InList final : public StringList<InList, IInListExpression> {
public:
    using StringList::StringList;
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitInList(this);
    }
};

class NotInList final : public StringList<NotInList, INotInListExpression> {
public:
    using StringList::StringList;
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitNotInList(this);
    }
};

class Rule final : public Base<Rule, IRule> {
public:
    Rule(RuleArena& arena, IExpression* expression, std::int32_t weight)
        : ArenaObject(arena), m_expression(expression), m_weight(weight) {}

    oqa::result_t GetExpression(IExpression** expression) noexcept override {
        return HandOutExpression(m_expression, expression);
    }
    oqa::result_t GetWeight(std::int32_t* weight) noexcept override {
        if (!weight)
            return oqa::eInvalidArgument;
        *weight = m_weight;
        return oqa::sOk;
    }

private:
    IExpression* const m_expression;
    const std::int32_t m_weight;
};

}  // namespace

std::u16string_view CopyText(RuleArena& arena, std::u16string_view text) {
    char16_t* copy = arena.NewArray<char16_t>(text.size());
    std::copy(text.begin(), text.end(), copy);
    return {copy, text.size()};
}

std::u16string_view ConvertText(RuleArena& arena, std::string_view utf8) {
    char16_t* units = arena.NewArray<char16_t>(utf8.size());
    const std::optional<std::size_t> converted = oqa::Utf8ToUtf16Into(utf8, units);
    if (!converted)
        OQA_THROW_CODE(oqa::eInvalidArgument, "Invalid UTF-8 text");
    return {units, *converted};
}

IExpression* NewStringOperation(RuleArena& arena, std::uint32_t operation, FieldId field,
                                std::u16string_view value) {
    return arena.New<StringOperation>(arena, operation, field, value);
}

IExpression* NewVersionOperation(RuleArena& arena, std::uint32_t operation, FieldId field,
                                 VersionValue value) {
    return arena.New<VersionOperation>(arena, operation, field, std::move(value));
}

IExpression* NewNumberOperation(RuleArena& arena, std::uint32_t operation, FieldId field,
                                std::uint32_t value) {
    return arena.New<NumberOperation>(arena, operation, field, value);
}

IExpression* NewAnd(RuleArena& arena, IExpression* left, IExpression* right) {
    return arena.New<And>(arena, left, right);
}

IExpression* NewOr(RuleArena& arena, IExpression* left, IExpression* right) {
    return arena.New<Or>(arena, left, right);
}

IExpression* NewNot(RuleArena& arena, IExpression* child) {
    return arena.New<Not>(arena, child);
}

IAndNExpression* NewAndN(RuleArena& arena, std::span<IExpression* const> children) {
    return arena.New<AndN>(arena, children);
}

IOrNExpression* NewOrN(RuleArena& arena, std::span<IExpression* const> children) {
    return arena.New<OrN>(arena, children);
}

IExpression* NewStringList(RuleArena& arena, bool negated, FieldId field, std::string_view value,
                           std::string_view delimiters, std::vector<std::u16string_view>& scratch) {
    // Every token is converted once, into one block sized for the whole value (a UTF-16
    // text never has more units than its UTF-8 form has bytes); the set is made after, when
    // the number of members is known.
    char16_t* next = arena.NewArray<char16_t>(value.size());
    scratch.clear();
    ForEachValueListToken(value, delimiters, [&](std::string_view token) {
        const std::optional<std::size_t> units = oqa::Utf8ToUtf16Into(token, next);
        if (!units) {
            OQA_THROW_CODE(oqa::eInvalidArgument, "Invalid UTF-8 text");
        }
        scratch.emplace_back(next, *units);
        next += *units;
    });
    TextSet values(arena, scratch.size());
    for (const std::u16string_view text : scratch)
        values.Insert(text);
    if (negated)
        return arena.New<NotInList>(arena, field, values);
    return arena.New<InList>(arena, field, values);
}

IRule* NewRule(RuleArena& arena, IExpression* expression, std::int32_t weight) {
    return arena.New<Rule>(arena, expression, weight);
}

}  // namespace fc::detail

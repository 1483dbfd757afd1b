// Arena forms of the expression kinds the package reader makes, and of the rule. Values
// and children are views into the arena; nothing here frees memory.

#include "rules/arena_expressions.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/check.h"
#include "framework/errors.h"
#include "framework/exception.h"
#include "framework/out_param.h"
#include "framework/text.h"
#include "rules/arena_walk.h"
#include "rules/expression_data.h"
#include "rules/shared_expressions.h"
#include "values/value_parsing.h"

namespace fc::detail {
namespace {

// The operands of an n-ary node, copied into the arena; uncounted, as the arena's objects
// point to one another.
class ArenaOperands {
public:
    // Room for this many operands is set aside right after a reserved n-ary node, so that
    // the usual short list lies next to its node instead of after all its operands.
    static constexpr std::size_t kReservedCount = 4;

    ArenaOperands(RuleArena& arena, std::span<IExpression* const> children,
                  IExpression** reserved = nullptr) {
        IExpression** copy = reserved && children.size() <= kReservedCount
                                 ? reserved
                                 : arena.NewArray<IExpression*>(children.size());
        std::copy(children.begin(), children.end(), copy);
        m_children = std::span<IExpression* const>(copy, children.size());
    }
    std::span<IExpression* const> View() const noexcept { return m_children; }

private:
    std::span<IExpression* const> m_children;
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
    std::span<const ListMember> Members() const noexcept { return {m_members, m_size}; }
    // List getters report to the arena's tracer.
    template <class Owner>
    oqa::ITracer* FailureTracer(const Owner& owner) const noexcept {
        return owner.Arena().Tracer();
    }

private:
    // Sizes fit 32 bits: a member holds at most oqa::kMaxTextBytes units. A member's hash
    // is the low half of its text's.
    using Member = ListMember;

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

struct ArenaForm {
    using Context = RuleArena&;
    template <class Derived, class... Interfaces>
    using Object = ArenaObject<Derived, Interfaces...>;
    using Child = IExpression*;
    using Text = std::u16string_view;
    using Operands = ArenaOperands;
    using Members = TextSet;
};

using StringOperation = StringOperationExpression<ArenaForm>;
using VersionOperation = VersionOperationExpression<ArenaForm>;
using NumberOperation = NumberOperationExpression<ArenaForm>;
using And = AndExpression<ArenaForm>;
using Or = OrExpression<ArenaForm>;
using Not = NotExpression<ArenaForm>;
using AndN = AndNExpression<ArenaForm>;
using OrN = OrNExpression<ArenaForm>;
using InList = InListExpression<ArenaForm>;
using NotInList = NotInListExpression<ArenaForm>;
using Rule = RuleObject<ArenaForm>;

// The arena frees these without running a destructor: nothing of theirs may need one.
static_assert(std::is_trivially_destructible_v<StringOperation> &&
              std::is_trivially_destructible_v<NumberOperation> &&
              std::is_trivially_destructible_v<And> && std::is_trivially_destructible_v<Not> &&
              std::is_trivially_destructible_v<AndN> && std::is_trivially_destructible_v<InList> &&
              std::is_trivially_destructible_v<Rule>);

// T in `place` if given, else in fresh arena memory.
template <class T, class... Args>
T* Place(RuleArena& arena, void* place, Args&&... args) {
    if (!place)
        place = arena.Allocate(sizeof(T), alignof(T));
    return arena.NewAt<T>(place, std::forward<Args>(args)...);
}

template <class T>
void* Reserve(RuleArena& arena) {
    return arena.Allocate(sizeof(T), alignof(T));
}

// An n-ary node and the room for its first operands after it.
template <class T>
void* ReserveNary(RuleArena& arena) {
    static_assert(sizeof(T) % alignof(IExpression*) == 0);
    return arena.Allocate(sizeof(T) + ArenaOperands::kReservedCount * sizeof(IExpression*),
                          alignof(T));
}

template <class T>
IExpression** OperandRoom(void* place) noexcept {
    return place ? reinterpret_cast<IExpression**>(static_cast<std::byte*>(place) + sizeof(T))
                 : nullptr;
}

// Hands each node of an arena tree to a walker. A node of the arena is always one of the
// kinds above, so each visit knows the concrete class behind the interface it is given.
// Apply may not throw: a walker's exception is kept and thrown again after it.
class ArenaDispatch final : public oqa::StackObject<IExpressionVisitor2> {
public:
    explicit ArenaDispatch(ExpressionWalker& walker) noexcept : m_walker(walker) {}

    void Walk(IExpression* expression) {
        const oqa::result_t result = expression->Apply(this);
        if (m_failure)
            std::rethrow_exception(std::exchange(m_failure, nullptr));
        OQA_CHECK(result);
    }

    oqa::result_t VisitStringOperation(IStringOperationExpression* e) noexcept override {
        return Run([&] {
            const auto& node = static_cast<const StringOperation&>(*e);
            m_walker.StringOperation(node.Code(), node.Field(), node.Value());
        });
    }
    oqa::result_t VisitVersionOperation(IVersionOperationExpression* e) noexcept override {
        return Run([&] {
            const auto& node = static_cast<const VersionOperation&>(*e);
            m_walker.VersionOperation(node.Code(), node.Field(), node.Value());
        });
    }
    oqa::result_t VisitNumberOperation(INumberOperationExpression* e) noexcept override {
        return Run([&] {
            const auto& node = static_cast<const NumberOperation&>(*e);
            m_walker.NumberOperation(node.Code(), node.Field(), node.Value());
        });
    }
    oqa::result_t VisitInList(IInListExpression* e) noexcept override {
        return Run([&] {
            const auto& node = static_cast<const InList&>(*e);
            m_walker.StringList(false, node.Field(), node.Members().Members());
        });
    }
    oqa::result_t VisitNotInList(INotInListExpression* e) noexcept override {
        return Run([&] {
            const auto& node = static_cast<const NotInList&>(*e);
            m_walker.StringList(true, node.Field(), node.Members().Members());
        });
    }
    oqa::result_t VisitAnd(IAndExpression* e) noexcept override {
        return Run([&] {
            const auto& node = static_cast<const And&>(*e);
            m_walker.Binary(ArenaJunction::And, node.Left(), node.Right());
        });
    }
    oqa::result_t VisitOr(IOrExpression* e) noexcept override {
        return Run([&] {
            const auto& node = static_cast<const Or&>(*e);
            m_walker.Binary(ArenaJunction::Or, node.Left(), node.Right());
        });
    }
    oqa::result_t VisitNot(INotExpression* e) noexcept override {
        return Run([&] { m_walker.Not(static_cast<const Not&>(*e).Held()); });
    }
    oqa::result_t VisitAndN(IAndNExpression* e) noexcept override {
        return Run([&] { m_walker.Nary(ArenaJunction::And, static_cast<AndN&>(*e).Operands()); });
    }
    oqa::result_t VisitOrN(IOrNExpression* e) noexcept override {
        return Run([&] { m_walker.Nary(ArenaJunction::Or, static_cast<OrN&>(*e).Operands()); });
    }
    // The arena makes neither kind.
    oqa::result_t VisitCategory(ICategoryExpression*) noexcept override { return oqa::eUnexpected; }
    oqa::result_t VisitFileFlag(IFileFlagExpression*) noexcept override { return oqa::eUnexpected; }

private:
    template <class Call>
    oqa::result_t Run(Call&& call) noexcept {
        try {
            call();
            return oqa::sOk;
        } catch (...) {
            m_failure = std::current_exception();
            return oqa::eUnexpected;
        }
    }

    ExpressionWalker& m_walker;
    std::exception_ptr m_failure;
};

}  // namespace

bool IsArenaExpression(IExpression* expression) noexcept {
    void* object = nullptr;
    if (expression->QueryInterface(kArenaObjectId, &object) != oqa::sOk || !object)
        return false;
    static_cast<oqa::IObject*>(object)->Release();
    return true;
}

bool ReadArenaRule(IRule* rule, std::int32_t& weight, IExpression*& expression) noexcept {
    void* object = nullptr;
    if (rule->QueryInterface(kArenaObjectId, &object) != oqa::sOk || !object)
        return false;
    static_cast<oqa::IObject*>(object)->Release();
    // Every rule of an arena is a Rule, reached at its IRule base.
    const auto& arenaRule = static_cast<const Rule&>(*rule);
    weight = arenaRule.Weight();
    expression = arenaRule.Held();
    return true;
}

void WalkArenaExpression(IExpression* expression, ExpressionWalker& walker) {
    ArenaDispatch(walker).Walk(expression);
}

void* ReserveNode(RuleArena& arena, ArenaNodeKind kind) {
    switch (kind) {
        case ArenaNodeKind::Rule:
            return Reserve<Rule>(arena);
        case ArenaNodeKind::And:
            return Reserve<And>(arena);
        case ArenaNodeKind::Or:
            return Reserve<Or>(arena);
        case ArenaNodeKind::Not:
            return Reserve<Not>(arena);
        case ArenaNodeKind::AndN:
            return ReserveNary<AndN>(arena);
        case ArenaNodeKind::OrN:
            return ReserveNary<OrN>(arena);
    }
    return nullptr;
}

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

IExpression* NewStringOperationFromUtf8(RuleArena& arena, std::uint32_t operation, FieldId field,
                                        std::string_view value) {
    void* const place = Reserve<StringOperation>(arena);
    return arena.NewAt<StringOperation>(place, arena, operation, field, ConvertText(arena, value));
}

IExpression* NewVersionOperation(RuleArena& arena, std::uint32_t operation, FieldId field,
                                 VersionValue value) {
    return arena.New<VersionOperation>(arena, operation, field, std::move(value));
}

IExpression* NewNumberOperation(RuleArena& arena, std::uint32_t operation, FieldId field,
                                std::uint32_t value) {
    return arena.New<NumberOperation>(arena, operation, field, value);
}

IExpression* NewAnd(RuleArena& arena, IExpression* left, IExpression* right, void* place) {
    return Place<And>(arena, place, arena, left, right);
}

IExpression* NewOr(RuleArena& arena, IExpression* left, IExpression* right, void* place) {
    return Place<Or>(arena, place, arena, left, right);
}

IExpression* NewNot(RuleArena& arena, IExpression* child, void* place) {
    return Place<Not>(arena, place, arena, child);
}

IAndNExpression* NewAndN(RuleArena& arena, std::span<IExpression* const> children, void* place) {
    return Place<AndN>(arena, place, arena, children, OperandRoom<AndN>(place));
}

IOrNExpression* NewOrN(RuleArena& arena, std::span<IExpression* const> children, void* place) {
    return Place<OrN>(arena, place, arena, children, OperandRoom<OrN>(place));
}

IExpression* NewStringList(RuleArena& arena, bool negated, FieldId field, std::string_view value,
                           std::string_view delimiters, std::vector<std::u16string_view>& scratch) {
    // The node goes first, its members after it. Every token is converted once, into one
    // block sized for the whole value (a UTF-16 text never has more units than its UTF-8
    // form has bytes); the set is made after, when the number of members is known.
    void* const place = negated ? Reserve<NotInList>(arena) : Reserve<InList>(arena);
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
        return arena.NewAt<NotInList>(place, arena, field, values);
    return arena.NewAt<InList>(place, arena, field, values);
}

IRule* NewRule(RuleArena& arena, IExpression* expression, std::int32_t weight, void* place) {
    return Place<Rule>(arena, place, arena, expression, weight);
}

}  // namespace fc::detail

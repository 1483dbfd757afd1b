#pragma once
// A walk over the expressions of a rule arena (rules/rule_arena.h), for the cache writer:
// one call per node with the node's values read in place, and no reference counted, no
// getter called, no interface asked for on the way down. The writer decides when to go
// into an operand (WalkArenaExpression on it), so it keeps its own order and checks.
//
// Which expressions qualify: those that answer kArenaObjectId. Every object of an arena
// answers it (with its IObject pointer, counted as QueryInterface counts), and the operands
// of an arena expression are always expressions of the same arena, so one question at
// the root covers the whole tree. The id is the module's own and no public interface: an
// expression made elsewhere, or by the module's factories, does not answer it and is read
// through its public getters.
//
// Threads: arena objects never change once built, so walks may run on any thread.

#include <cstdint>
#include <span>
#include <string_view>

#include "fc/expression.h"
#include "fc/rule.h"
#include "rules/rule_arena.h"

namespace fc::detail {

// Does `expression` (not null) belong to a rule arena?
bool IsArenaExpression(IExpression* expression) noexcept;

// One member of a string list, in the list's order (that of first appearance).
struct ListMember {
    const char16_t* data;
    std::uint32_t size;
    std::uint32_t hash;  // the list's own, of no use outside it

    std::u16string_view Text() const noexcept { return {data, size}; }
};

enum class ArenaJunction { And, Or };

// What a walk reports, one call per node. Operand pointers are arena expressions (or null
// where a node holds none) to be walked with WalkArenaExpression, or skipped. The calls may
// throw; the walk lets the exception through unchanged.
class ExpressionWalker {
public:
    virtual void StringOperation(std::uint32_t operation, FieldId field,
                                 std::u16string_view value) = 0;
    virtual void VersionOperation(std::uint32_t operation, FieldId field,
                                  const VersionValue& value) = 0;
    virtual void NumberOperation(std::uint32_t operation, FieldId field, std::uint32_t value) = 0;
    virtual void StringList(bool negated, FieldId field, std::span<const ListMember> members) = 0;
    virtual void Binary(ArenaJunction junction, IExpression* left, IExpression* right) = 0;
    virtual void Not(IExpression* child) = 0;
    virtual void Nary(ArenaJunction junction, std::span<IExpression* const> operands) = 0;

protected:
    ~ExpressionWalker() = default;
};

// A rule of an arena: its weight and expression (an arena expression, not counted for the
// caller), read in place with one interface query; false for any other rule.
bool ReadArenaRule(IRule* rule, std::int32_t& weight, IExpression*& expression) noexcept;

// The package reader lays a rule's nodes and values out after the rule, in the order a walk
// reads them, and the next rules after those (rules/arena_expressions.h). A walk that
// starts at a rule's root asks for the next two kilobytes of the arena here, so that the
// next rules' first loads do not wait for memory; the hint never faults, whatever lies there.
inline void PrefetchArenaAhead(const void* root) noexcept {
    constexpr int kLine = 64;
    const auto* bytes = static_cast<const char*>(root);
    for (int line = 4; line < 36; ++line)
        __builtin_prefetch(bytes + kLine * line);
}

// Reports the node `expression` (an arena expression, see IsArenaExpression) to `walker`.
// An arena node of a kind the walker has no call for (none is made today) throws
// CheckResultFailedException 0x80000040.
void WalkArenaExpression(IExpression* expression, ExpressionWalker& walker);

}  // namespace fc::detail

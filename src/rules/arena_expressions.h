#pragma once
// The rule objects of a package, made in its arena (rules/rule_arena.h). They answer the
// same interfaces with the same values and codes as the objects the factories make; each
// is returned without an outside reference (its count is the arena's share), and the
// pointers given in must be objects of the same arena.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fc/expression.h"
#include "fc/rule.h"
#include "rules/rule_arena.h"

namespace fc::detail {

// A copy of the text in the arena.
std::u16string_view CopyText(RuleArena& arena, std::u16string_view text);
// The UTF-8 text converted into the arena; invalid UTF-8 throws CheckResultFailedException
// 0x80000046, as oqa::Utf8ToUtf16OrThrow does.
std::u16string_view ConvertText(RuleArena& arena, std::string_view utf8);

// The objects that a rule's element makes when it ends. Their memory can be taken when
// the element starts (ReserveNode), so that a rule lies in the arena before its expression
// and every node before its operands and values: the order in which the cache writer
// walks them, which the processor's prefetcher then follows.
enum class ArenaNodeKind { Rule, And, Or, Not, AndN, OrN };
void* ReserveNode(RuleArena& arena, ArenaNodeKind kind);

IExpression* NewStringOperation(RuleArena& arena, std::uint32_t operation, FieldId field,
                                std::u16string_view value);
// The same with the value converted from UTF-8 into the arena right after the node (invalid
// UTF-8 throws as ConvertText does).
IExpression* NewStringOperationFromUtf8(RuleArena& arena, std::uint32_t operation, FieldId field,
                                        std::string_view value);
IExpression* NewVersionOperation(RuleArena& arena, std::uint32_t operation, FieldId field,
                                 VersionValue value);
IExpression* NewNumberOperation(RuleArena& arena, std::uint32_t operation, FieldId field,
                                std::uint32_t value);

// `place`, when not null, is memory ReserveNode gave for the same kind.
IExpression* NewAnd(RuleArena& arena, IExpression* left, IExpression* right, void* place = nullptr);
IExpression* NewOr(RuleArena& arena, IExpression* left, IExpression* right, void* place = nullptr);
IExpression* NewNot(RuleArena& arena, IExpression* child, void* place = nullptr);
// The children are copied, in the given order; the result is the IAndNExpression /
// IOrNExpression pointer, as the factory hands it out.
IAndNExpression* NewAndN(RuleArena& arena, std::span<IExpression* const> children,
                         void* place = nullptr);
IOrNExpression* NewOrN(RuleArena& arena, std::span<IExpression* const> children,
                       void* place = nullptr);

// A string In-list (or NotIn-list) of the tokens of a UTF-8 list value, converted once and
// straight into the arena; duplicates collapse, GetValues gives the members in the order
// of their first appearance. Invalid UTF-8 throws as ConvertText does. `scratch` is the
// caller's, reused from call to call.
IExpression* NewStringList(RuleArena& arena, bool negated, FieldId field, std::string_view value,
                           std::string_view delimiters, std::vector<std::u16string_view>& scratch);

IRule* NewRule(RuleArena& arena, IExpression* expression, std::int32_t weight,
               void* place = nullptr);

}  // namespace fc::detail

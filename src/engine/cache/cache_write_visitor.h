#pragma once
// Writes one expression tree in the cache file's tagged encoding at the cursor's position.
//
//   CacheWriteVisitor visitor(cursor);
//   visitor.Write(expression);   // throws on any failure
//
// Expressions are read through their public getters; the module's own expressions also
// answer an internal interface (rules/expression_data.h) through which values, members and
// operands are read in place, and a tree of a package's arena is walked without getters or
// reference counts at all (rules/arena_walk.h), giving the same bytes. The visitor lives on the
// stack for one rule: AddRef and Release do nothing and QueryInterface answers 0x80000043. Compared
// values (string operation values, version tails and texts, list members) are written case-folded.
// A tree nested deeper than oqa::kMaxExpressionDepth logical levels, a string longer than 65535
// UTF-8 bytes and an n-ary node with more than 65535 operands are refused with 0x80000046 before
// their bytes are written. An AndN or OrN of one operand is written as that operand (same meaning;
// a stored n-ary node of fewer than two operands is refused by readers). Write rethrows the first
// exception raised inside the walk, unchanged.

#include <cstddef>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cache/cache_format.h"
#include "fc/expression.h"
#include "framework/object_model.h"
#include "rules/arena_walk.h"

namespace fc::detail {
class CacheBuffer;
}

namespace fc::detail {

struct IExpressionData;

class CacheWriteVisitor final : public oqa::StackObject<IExpressionVisitor2>,
                                private ExpressionWalker {
public:
    explicit CacheWriteVisitor(CacheBuffer& cursor) noexcept : m_cursor(cursor) {}

    void Write(IExpression* expression);
    // Write of an expression known to be an arena expression (rules/arena_walk.h).
    void WriteArena(IExpression* expression);

    oqa::result_t VisitStringOperation(IStringOperationExpression* e) noexcept override;
    oqa::result_t VisitVersionOperation(IVersionOperationExpression* e) noexcept override;
    oqa::result_t VisitAnd(IAndExpression* e) noexcept override;
    oqa::result_t VisitOr(IOrExpression* e) noexcept override;
    oqa::result_t VisitNot(INotExpression* e) noexcept override;
    oqa::result_t VisitCategory(ICategoryExpression* e) noexcept override;
    oqa::result_t VisitFileFlag(IFileFlagExpression* e) noexcept override;
    oqa::result_t VisitInList(IInListExpression* e) noexcept override;
    oqa::result_t VisitNotInList(INotInListExpression* e) noexcept override;
    oqa::result_t VisitNumberOperation(INumberOperationExpression* e) noexcept override;
    oqa::result_t VisitAndN(IAndNExpression* e) noexcept override;
    oqa::result_t VisitOrN(IOrNExpression* e) noexcept override;

private:
    // ExpressionWalker: the nodes of an arena tree.
    void StringOperation(std::uint32_t operation, FieldId field,
                         std::u16string_view value) override;
    void VersionOperation(std::uint32_t operation, FieldId field,
                          const VersionValue& value) override;
    void NumberOperation(std::uint32_t operation, FieldId field, std::uint32_t value) override;
    void StringList(bool negated, FieldId field, std::span<const ListMember> members) override;
    void Binary(ArenaJunction junction, IExpression* left, IExpression* right) override;
    void Not(IExpression* child) override;
    void Nary(ArenaJunction junction, std::span<IExpression* const> operands) override;
    void WalkChild(IExpression* child);
    void WriteVersion(const VersionValue& value);

    template <class BinaryNode>
    void WriteBinary(BinaryNode* e, std::uint32_t tag);
    template <class List>
    void WriteList(List* e, std::uint32_t tag);
    template <class NaryNode>
    void WriteNary(NaryNode* e, std::uint32_t tag);
    void WriteOperationHead(CacheTag tag, EnumHolder operation, EnumHolder field);
    // `writeChild` writes one operand (Apply or walk).
    template <class WriteChild>
    void WriteJunction(std::uint32_t tag, IExpression* left, IExpression* right,
                       WriteChild&& writeChild);
    template <class WriteChild>
    void WriteNegation(IExpression* child, WriteChild&& writeChild);
    template <class WriteChild>
    void WriteOperands(std::span<IExpression* const> children, std::uint32_t tag,
                       WriteChild&& writeChild);
    void WriteHead(CacheTag tag, std::uint32_t operation, std::uint32_t field);
    void WriteMembers(IExpressionData& data);
    void ApplyChild(IExpression* child);
    void WriteFolded(std::u16string_view text);
    oqa::result_t Fail() noexcept;

    CacheBuffer& m_cursor;
    std::size_t m_depth = 0;
    std::exception_ptr m_failure;
    // Reused between values, so that folding allocates only when a value outgrows them.
    std::u16string m_folded;
    std::vector<std::u16string> m_values;
};

}  // namespace fc::detail

#pragma once
// Rebuilds a rule's expression tree from the cache file.
//
// ReadExpression decodes the node at an offset and hands its fields to the fetcher's
// method for the node's kind; the fetcher makes the expression through the expression
// factory and keeps it on its stack. Logical nodes read their operands first (ReadExpression
// again, with the same fetcher), then replace them on the stack by the new node, so after
// the root the stack holds exactly the rule's expression.
//
// Refusals: an unknown tag throws oqa::ResultCodeException 0x8000005D ("Invalid type"); an
// operand missing from the stack, an n-ary node with fewer than two operands, or a root
// that leaves other than one expression throws 0x8000006A ("Invalid state"); a factory
// failure throws a failed check. A string field id outside 0..13 and nesting deeper than
// oqa::kMaxExpressionDepth logical levels are refused as corruption (0x80000069, with a
// level-300 trace), as are reads outside the file (see CacheCursor).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/cache/cache_file.h"
#include "fc/category_factory.h"
#include "fc/expression.h"
#include "fc/rule.h"
#include "oqa/ptr.h"

namespace fc::detail {

class CacheCursor;

class RuleExpressionFetcher {
public:
    // Takes a rule factory and an expression factory from `categoryFactory` (borrowed; the
    // fetcher holds its own reference).
    RuleExpressionFetcher(CacheCursor& cursor, ICategoryFactory* categoryFactory);

    void OnAnd(std::uint32_t left, std::uint32_t right);
    void OnOr(std::uint32_t left, std::uint32_t right);
    void OnNot(std::uint32_t operand);
    void OnStringOperation(std::uint32_t operation, std::uint32_t field,
                           const std::u16string& value);
    void OnVersionOperation(std::uint32_t operation, std::uint32_t field,
                            const VersionValue& value);
    void OnCategory(const CategoryId& id);
    void OnFileFlag();
    void OnInList(std::uint32_t field, const std::vector<std::u16string>& values);
    void OnNotInList(std::uint32_t field, const std::vector<std::u16string>& values);
    void OnNumberOperation(std::uint32_t operation, std::uint32_t field, std::uint32_t value);
    void OnAndN(const std::vector<std::uint32_t>& operands);
    void OnOrN(const std::vector<std::uint32_t>& operands);

    // The single expression left after the root was read.
    oqa::Ptr<IExpression> TakeResult();

private:
    enum class Binary { And, Or };
    enum class Nary { AndN, OrN };

    void ReadOperand(std::uint32_t offset);
    void FetchBinary(Binary kind, std::uint32_t left, std::uint32_t right);
    void FetchNary(Nary kind, const std::vector<std::uint32_t>& operands);
    void Push(oqa::Ptr<IExpression> expression);
    oqa::Ptr<IExpression> Pop();

    CacheCursor& m_cursor;
    oqa::Ptr<ICategoryFactory> m_categoryFactory;
    oqa::Ptr<IRuleFactory> m_ruleFactory;
    oqa::Ptr<IExpressionFactory2> m_expressionFactory;
    std::vector<oqa::Ptr<IExpression>> m_stack;
    std::size_t m_depth = 0;
};

// Decodes the node at `offset` and hands it to `fetcher`.
void ReadExpression(CacheCursor& cursor, std::uint32_t offset, RuleExpressionFetcher& fetcher);

// The rule whose expression starts at `position`, with its weight: a new fetcher decodes
// the tree and its single result is the rule's expression.
CachedRule FetchRuleExpression(CacheCursor& cursor, std::uint32_t position, std::uint32_t weight,
                               ICategoryFactory* categoryFactory);

}  // namespace fc::detail

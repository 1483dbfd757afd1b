/*
 * Turns the stored form of a rule back into expression objects by recursive descent with an
 * explicit result stack. FetchRuleExpression makes a fetcher and starts ReadExpression at the
 * root; logical nodes come back to it through ReadOperand, which counts the nesting, while leaves
 * go straight to the factory. Operands are addressed by absolute offsets, so the shared cursor may
 * be left anywhere between nodes. A node that is read successfully leaves one more entry on the
 * stack than before, and the size checks and TakeResult rest on that.
 */
#include "engine/cache/rule_expression_fetcher.h"

#include <utility>

#include "engine/cache/cache_cursor.h"
#include "engine/cache/cache_format.h"
#include "oqa/check.h"
#include "oqa/exception.h"
#include "oqa/interface_lookup.h"
#include "oqa/limits.h"
#include "oqa/trace.h"

namespace fc::detail {

namespace {

// The fetcher's failures name this source and these lines.
constexpr const char* kFetcherSource =
    "component/application_control/source/file_categorizer/source/categorizer/source/"
    "fetch_rule_expressions_visitor";
constexpr int kCreateRuleFactoryLine = 30;
constexpr int kCreateExpressionFactoryLine = 31;
constexpr int kBinaryLine = 41;
constexpr int kNaryLine = 73;
constexpr int kNotLine = 103;
constexpr int kResultLine = 190;

[[noreturn]] void ThrowInvalidState(int line, const char* what) {
    throw oqa::ResultCodeException(kFetcherSource, line, what, oqa::eInvalidState);
}

void CheckFactory(oqa::result_t code, int line) {
    oqa::CheckResult(code, kFetcherSource, line);
}

// The id is unsigned, so the upper bound alone covers the range. The offset reported is that of
// the whole node, not of the field.
void CheckStringField(const CacheCursor& cursor, std::uint32_t field, std::uint32_t offset) {
    if (field >= string_field::Count)
        cursor.Corrupted("string field id " + std::to_string(field) + " out of range", offset);
}

}  // namespace

RuleExpressionFetcher::RuleExpressionFetcher(CacheCursor& cursor, ICategoryFactory* categoryFactory)
    : m_cursor(cursor), m_categoryFactory(categoryFactory) {
    // Null is refused before the calls below go through the pointer. Both factories are fetched
    // before any node is read.
    if (!categoryFactory)
        OQA_CHECK(oqa::eInvalidArgument);
    CheckFactory(categoryFactory->CreateRuleFactory(m_ruleFactory.Ref()), kCreateRuleFactoryLine);
    CheckFactory(categoryFactory->CreateExpressionFactory(m_expressionFactory.Ref()),
                 kCreateExpressionFactoryLine);
}

// Keeps null off the stack: a factory call that succeeds without handing out an expression fails
// here and not later as some parent's operand.
void RuleExpressionFetcher::Push(oqa::Ptr<IExpression> expression) {
    if (!expression)
        OQA_CHECK(oqa::eNotInitialized);
    m_stack.push_back(std::move(expression));
}

// Does not test for an empty stack, where back() would be undefined; callers check the size first.
oqa::Ptr<IExpression> RuleExpressionFetcher::Pop() {
    oqa::Ptr<IExpression> top = std::move(m_stack.back());
    m_stack.pop_back();
    return top;
}

// One logical level deeper for the operand's walk.
void RuleExpressionFetcher::ReadOperand(std::uint32_t offset) {
    // The test comes before the increment, so the limit itself is the deepest level that can be
    // entered. In A and not B, B is read with m_depth at 2. The limit also ends the recursion when
    // an offset leads back to a node that is still being read.
    if (m_depth >= oqa::kMaxExpressionDepth) {
        m_cursor.Corrupted(
            "expression nested deeper than " + std::to_string(oqa::kMaxExpressionDepth) + " levels",
            offset);
    }
    ++m_depth;
    try {
        ReadExpression(m_cursor, offset, *this);
    } catch (...) {
        --m_depth;
        throw;
    }
    --m_depth;
}

// The size noted in below leaves out entries that belong to nodes further up. In A and (B or C),
// the Or starts with A on the stack, so below is 1; B and C raise the size to 3, and replacing
// them by the Or leaves 2, the two operands the And then finds.
void RuleExpressionFetcher::FetchBinary(Binary kind, std::uint32_t left, std::uint32_t right) {
    const std::size_t below = m_stack.size();
    ReadOperand(left);
    ReadOperand(right);
    if (m_stack.size() < below + 2)
        ThrowInvalidState(kBinaryLine, "Missing operand");
    // The right operand was read last and so lies on top; popping in the other order would swap
    // the operands.
    oqa::Ptr<IExpression> rightExpression = Pop();
    oqa::Ptr<IExpression> leftExpression = Pop();
    oqa::Ptr<IExpression> node;
    if (kind == Binary::And) {
        CheckFactory(m_expressionFactory->CreateAndExpression(leftExpression.Get(),
                                                              rightExpression.Get(), node.Ref()),
                     kBinaryLine);
    } else {
        CheckFactory(m_expressionFactory->CreateOrExpression(leftExpression.Get(),
                                                             rightExpression.Get(), node.Ref()),
                     kBinaryLine);
    }
    Push(std::move(node));
}

void RuleExpressionFetcher::OnAnd(std::uint32_t left, std::uint32_t right) {
    FetchBinary(Binary::And, left, right);
}

void RuleExpressionFetcher::OnOr(std::uint32_t left, std::uint32_t right) {
    FetchBinary(Binary::Or, left, right);
}

void RuleExpressionFetcher::OnNot(std::uint32_t operand) {
    const std::size_t below = m_stack.size();
    ReadOperand(operand);
    if (m_stack.size() <= below)
        ThrowInvalidState(kNotLine, "Missing operand");
    oqa::Ptr<IExpression> child = Pop();
    oqa::Ptr<IExpression> node;
    CheckFactory(m_expressionFactory->CreateNotExpression(child.Get(), node.Ref()), kNotLine);
    Push(std::move(node));
}

void RuleExpressionFetcher::FetchNary(Nary kind, const std::vector<std::uint32_t>& operands) {
    std::uint16_t count = 0;
    for (const std::uint32_t operand : operands) {
        ReadOperand(operand);
        ++count;
    }
    if (count > m_stack.size() || count < 2)
        ThrowInvalidState(kNaryLine, "An n-ary expression needs at least two operands");
    // The last count entries are the operands in file order, so no reversal is needed. With X, A,
    // B, C on the stack and count 3, children becomes A, B, C, and the resize drops their
    // moved-from slots and leaves X for the parent.
    std::vector<oqa::Ptr<IExpression>> children(std::make_move_iterator(m_stack.end() - count),
                                                std::make_move_iterator(m_stack.end()));
    m_stack.resize(m_stack.size() - count);
    oqa::Ptr<IExpression> node;
    if (kind == Nary::AndN) {
        oqa::Ptr<IAndNExpression> andN;
        CheckFactory(m_expressionFactory->CreateAndNExpression(children, andN.Ref()), kNaryLine);
        // The factory returns the n-ary interface while the stack holds IExpression, so the node
        // is asked for it; Push catches a null result.
        node = oqa::query_interface_cast<IExpression>(andN.Get());
    } else {
        oqa::Ptr<IOrNExpression> orN;
        CheckFactory(m_expressionFactory->CreateOrNExpression(children, orN.Ref()), kNaryLine);
        node = oqa::query_interface_cast<IExpression>(orN.Get());
    }
    Push(std::move(node));
}

void RuleExpressionFetcher::OnAndN(const std::vector<std::uint32_t>& operands) {
    FetchNary(Nary::AndN, operands);
}

void RuleExpressionFetcher::OnOrN(const std::vector<std::uint32_t>& operands) {
    FetchNary(Nary::OrN, operands);
}

// A leaf: it reads no operands and only adds to the stack. The operation goes to the factory as
// read, while the field was range-checked by ReadExpression.
void RuleExpressionFetcher::OnStringOperation(std::uint32_t operation, std::uint32_t field,
                                              const std::u16string& value) {
    oqa::Ptr<IExpression> node;
    OQA_CHECK(m_expressionFactory->CreateStringOperationExpression(
        EnumHolder(operation), EnumHolder(field), value, node.Ref()));
    Push(std::move(node));
}

void RuleExpressionFetcher::OnVersionOperation(std::uint32_t operation, std::uint32_t field,
                                               const VersionValue& value) {
    oqa::Ptr<IExpression> node;
    OQA_CHECK(m_expressionFactory->CreateVersionOperationExpression(
        EnumHolder(operation), EnumHolder(field), value, node.Ref()));
    Push(std::move(node));
}

// The node stores nothing but the id, so the category is built with empty texts and null for the
// two arguments after them.
void RuleExpressionFetcher::OnCategory(const CategoryId& id) {
    oqa::Ptr<ICategory> category;
    OQA_CHECK(m_categoryFactory->CreateCategory(id, u"", u"", nullptr, nullptr, category.Ref()));
    oqa::Ptr<IExpression> node;
    OQA_CHECK(m_expressionFactory->CreateCategoryExpression(category.Get(), node.Ref()));
    Push(std::move(node));
}

void RuleExpressionFetcher::OnFileFlag() {
    oqa::Ptr<IExpression> node;
    OQA_CHECK(m_expressionFactory->CreateFileFlagExpression(node.Ref()));
    Push(std::move(node));
}

void RuleExpressionFetcher::OnInList(std::uint32_t field,
                                     const std::vector<std::u16string>& values) {
    oqa::Ptr<IExpression> node;
    OQA_CHECK(m_expressionFactory->CreateInListExpression(EnumHolder(field), values, node.Ref()));
    Push(std::move(node));
}

void RuleExpressionFetcher::OnNotInList(std::uint32_t field,
                                        const std::vector<std::u16string>& values) {
    oqa::Ptr<IExpression> node;
    OQA_CHECK(
        m_expressionFactory->CreateNotInListExpression(EnumHolder(field), values, node.Ref()));
    Push(std::move(node));
}

void RuleExpressionFetcher::OnNumberOperation(std::uint32_t operation, std::uint32_t field,
                                              std::uint32_t value) {
    oqa::Ptr<IExpression> node;
    OQA_CHECK(m_expressionFactory->CreateNumberOperationExpression(
        EnumHolder(operation), EnumHolder(field), value, node.Ref()));
    Push(std::move(node));
}

// Popping empties the stack, so a second call without another read throws invalid state.
oqa::Ptr<IExpression> RuleExpressionFetcher::TakeResult() {
    if (m_stack.size() != 1)
        ThrowInvalidState(kResultLine, "A rule must decode to one expression");
    return Pop();
}

namespace {

std::u16string ReadString(CacheCursor& cursor) {
    const std::uint16_t length = cursor.ReadUInt16();
    return cursor.ReadWideString(length);
}

std::vector<std::u16string> ReadStringList(CacheCursor& cursor) {
    const std::uint32_t listOffset = cursor.Position();
    const std::uint32_t count = cursor.ReadUInt32();
    // Every string takes at least its two length bytes.
    if (count > (cursor.FileSize() - cursor.Position()) / 2)
        cursor.Corrupted("string list longer than the file", listOffset);
    std::vector<std::u16string> values;
    // The check above caps this: with 10 bytes left, a count above 5 is refused. Whether each text
    // fits is left to its own read.
    values.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        values.push_back(ReadString(cursor));
    return values;
}

// Collects the offsets before an operand is decoded, since decoding moves the cursor away from
// this table. The 16-bit count limits the allocation to 65535 entries.
std::vector<std::uint32_t> ReadOperandOffsets(CacheCursor& cursor) {
    const std::uint16_t count = cursor.ReadUInt16();
    std::vector<std::uint32_t> offsets(count);
    for (std::uint32_t& offset : offsets)
        offset = cursor.ReadUInt32();
    return offsets;
}

}  // namespace

void ReadExpression(CacheCursor& cursor, std::uint32_t offset, RuleExpressionFetcher& fetcher) {
    cursor.Seek(offset);
    const std::uint32_t tag = cursor.ReadUInt32();
    if (tag >= kCacheTagCount) {
        oqa::TraceRecord(cursor.Tracer(), oqa::trace_level::Error)
            << "Cache file holds an unknown expression tag " << tag << " at offset " << offset;
        OQA_THROW(oqa::ResultCodeException, "Unknown expression tag " + std::to_string(tag),
                  oqa::eInvalidType);
    }
    // The tag is known to be below kCacheTagCount here. There is no default, so a new tag needs
    // its own case, or its node would add nothing to the stack.
    switch (static_cast<CacheTag>(tag)) {
        case CacheTag::And:
        case CacheTag::Or: {
            // The left operand follows directly, so only the right one has a stored offset. For a
            // node at 100, the right offset is at 104 and the left operand starts at 108.
            const std::uint32_t right = cursor.ReadUInt32();
            const std::uint32_t left = cursor.Position();
            if (static_cast<CacheTag>(tag) == CacheTag::And) {
                fetcher.OnAnd(left, right);
            } else {
                fetcher.OnOr(left, right);
            }
            break;
        }
        case CacheTag::Not:
            fetcher.OnNot(cursor.Position());
            break;
        case CacheTag::StringOperation: {
            // Fields are read into locals one by one because C++ leaves the evaluation order of
            // function arguments open; several reads inside the call could swap the values. The
            // same holds for the other cases with more than one field.
            const std::uint32_t operation = cursor.ReadUInt32();
            const std::uint32_t field = cursor.ReadUInt32();
            CheckStringField(cursor, field, offset);
            fetcher.OnStringOperation(operation, field, ReadString(cursor));
            break;
        }
        case CacheTag::VersionOperation: {
            const std::uint32_t operation = cursor.ReadUInt32();
            const std::uint32_t field = cursor.ReadUInt32();
            VersionValue value;
            for (std::uint32_t& component : value.components)
                component = cursor.ReadUInt32();
            value.tail = ReadString(cursor);
            value.text = ReadString(cursor);
            fetcher.OnVersionOperation(operation, field, value);
            break;
        }
        case CacheTag::Category:
            fetcher.OnCategory(CategoryId{cursor.Read16Bytes()});
            break;
        case CacheTag::FileFlag:
            fetcher.OnFileFlag();
            break;
        case CacheTag::InList:
        case CacheTag::NotInList: {
            const std::uint32_t field = cursor.ReadUInt32();
            // Tested before the list is read, so a bad field id is reported ahead of a damaged
            // list.
            CheckStringField(cursor, field, offset);
            const std::vector<std::u16string> values = ReadStringList(cursor);
            if (static_cast<CacheTag>(tag) == CacheTag::InList) {
                fetcher.OnInList(field, values);
            } else {
                fetcher.OnNotInList(field, values);
            }
            break;
        }
        case CacheTag::NumberOperation: {
            const std::uint32_t operation = cursor.ReadUInt32();
            const std::uint32_t field = cursor.ReadUInt32();
            const std::uint32_t value = cursor.ReadUInt32();
            fetcher.OnNumberOperation(operation, field, value);
            break;
        }
        case CacheTag::AndN:
            fetcher.OnAndN(ReadOperandOffsets(cursor));
            break;
        case CacheTag::OrN:
            fetcher.OnOrN(ReadOperandOffsets(cursor));
            break;
    }
}

CachedRule FetchRuleExpression(CacheCursor& cursor, std::uint32_t position, std::uint32_t weight,
                               ICategoryFactory* categoryFactory) {
    // A new fetcher starts with an empty stack and depth 0, so nothing carries over from the rule
    // before, at the price of fetching the factories again.
    RuleExpressionFetcher fetcher(cursor, categoryFactory);
    ReadExpression(cursor, position, fetcher);
    return CachedRule{weight, fetcher.TakeResult()};
}

}  // namespace fc::detail

/*
 * Appends one expression tree to the buffer as tagged binary nodes, starting at the cursor's
 * position. Write chooses between two recursions: an arena tree goes through WalkChild and comes
 * back through the ExpressionWalker overrides, while other trees go through Apply and come back
 * through the Visit methods. Both end in shared writers for node heads, junctions, negations and
 * operand lists, which take a `writeChild` callable so that the layout does not depend on the
 * route. Offsets that are not known yet are left as slots and filled in later. On the Apply route
 * an error travels as a result code while m_failure keeps the exception; on the arena route it
 * simply propagates.
 */
#include "engine/cache/cache_write_visitor.h"

#include <string>
#include <vector>

#include "engine/cache/cache_buffer.h"
#include "engine/cache/cache_format.h"
#include "engine/cache/cache_string.h"
#include "fc/category.h"
#include "framework/check.h"
#include "framework/errors.h"
#include "framework/exception.h"
#include "framework/limits.h"
#include "rules/enum_holder.h"
#include "rules/expression_data.h"

namespace fc::detail {

namespace {

std::uint32_t TagOf(CacheTag tag) noexcept {
    return static_cast<std::uint32_t>(tag);
}

// Used by each writer that opens a depth level, before that node's first byte is written.
[[noreturn]] void RefuseDepth() {
    OQA_THROW_CODE_MSG(oqa::eInvalidArgument,
                       "Expression nested too deeply for the cache file (more than " +
                           std::to_string(oqa::kMaxExpressionDepth) + " levels)");
}

}  // namespace

void CacheWriteVisitor::Write(IExpression* expression) {
    if (!expression)
        OQA_THROW_CODE(oqa::eNotInitialized);
    // The check after Apply rethrows whatever is kept here, even if Apply reported success, so a
    // walk has to start with nothing kept.
    m_failure = nullptr;
    if (IsArenaExpression(expression)) {
        WriteArena(expression);
        return;
    }
    const oqa::result_t result = expression->Apply(this);
    // This comes before the check of the code because the kept exception still has its own type
    // and message, while the code has lost both. The exchange also empties the member, so the
    // visitor does not hold on to the exception.
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
    // Reached with a failure code when Apply failed without any Visit method having caught an
    // exception.
    OQA_CHECK(result);
}

// The caller vouches that this is an arena expression; nothing here tests it. m_failure plays no
// part, because the walker overrides are not noexcept and let their exceptions through.
void CacheWriteVisitor::WriteArena(IExpression* expression) {
    PrefetchArenaAhead(expression);
    WalkChild(expression);
}

// Keeps the innermost exception: the outer levels only see its code come back from Apply.
oqa::result_t CacheWriteVisitor::Fail() noexcept {
    // Call this only from a catch block: both the kept exception and the returned code are taken
    // from the exception being handled.
    if (!m_failure)
        m_failure = std::current_exception();
    return oqa::ResultFromCurrentException(nullptr);
}

// Tag, operation code and field id: how every operation node begins. Both holders are
// read before anything is written.
void CacheWriteVisitor::WriteOperationHead(CacheTag tag, EnumHolder operation, EnumHolder field) {
    const std::uint32_t operationCode = ReadHolder(operation);
    const std::uint32_t fieldId = ReadHolder(field);
    WriteHead(tag, operationCode, fieldId);
}

// The field order is fixed here for both routes: tag, operation, field, 12 bytes in all. The
// node's value follows directly.
void CacheWriteVisitor::WriteHead(CacheTag tag, std::uint32_t operation, std::uint32_t field) {
    m_cursor.WriteUInt32s(TagOf(tag), operation, field);
}

// The numeric components go out unfolded in array order, then the two folded strings. No component
// count is stored.
void CacheWriteVisitor::WriteVersion(const VersionValue& value) {
    for (const std::uint32_t component : value.components)
        m_cursor.WriteUInt32(component);
    WriteFolded(value.tail);
    WriteFolded(value.text);
}

void CacheWriteVisitor::WriteFolded(std::u16string_view text) {
    WriteFoldedCacheString(m_cursor, text, m_folded);
}

// The members of one of the module's own lists, read in place: the count goes before
// them, so its slot is filled in afterwards.
void CacheWriteVisitor::WriteMembers(IExpressionData& data) {
    // Context for the plain callback below, which captures nothing and so gets the visitor, the
    // running count and any exception through a pointer.
    struct Walk {
        CacheWriteVisitor* visitor;
        std::uint32_t count = 0;
        std::exception_ptr failure;
    } walk{this, 0, nullptr};
    // Example: with the slot at 100, the members "A" and "bc" take 3 and 4 bytes from 104 on, each
    // a two-byte length and its text. The cursor ends at 111 and the count 2 goes into 100..103.
    const std::uint32_t countSlot = m_cursor.Position();
    m_cursor.Skip(4);
    data.VisitMembers(
        [](void* context, std::u16string_view member) {
            auto& w = *static_cast<Walk*>(context);
            // The callback returns nothing and so cannot stop the enumeration; after a failure the
            // remaining members are passed over.
            if (w.failure)
                return;
            // The exception is kept and rethrown after VisitMembers returns, so it never unwinds
            // through the code that is enumerating.
            try {
                w.visitor->WriteFolded(member);
                ++w.count;
            } catch (...) {
                w.failure = std::current_exception();
            }
        },
        &walk);
    if (walk.failure)
        std::rethrow_exception(walk.failure);
    m_cursor.WriteUInt32At(countSlot, walk.count);
}

// Apply comes back into a Visit method of this same visitor, so the child continues at the same
// cursor and depth. A failure code from it becomes an exception again here, which the enclosing
// Visit method hands to Fail.
void CacheWriteVisitor::ApplyChild(IExpression* child) {
    if (!child)
        OQA_THROW_CODE(oqa::eNotInitialized);
    OQA_CHECK(child->Apply(this));
}

// The function-level try is what lets this be noexcept: an exception from the body becomes a
// result code in Fail instead of ending the process. The other Visit methods are built the same
// way.
oqa::result_t CacheWriteVisitor::VisitStringOperation(IStringOperationExpression* e) noexcept try {
    const oqa::Ptr<IExpressionData> data = oqa::TryQuery<IExpressionData>(e);
    // `own` may view storage that belongs to the expression, so `data` is kept until the value is
    // written. An empty optional, unlike a present but empty string, means the getter has to be
    // asked.
    const std::optional<std::u16string_view> own =
        data ? data->StringValue() : std::optional<std::u16string_view>();
    std::u16string copy;
    if (!own)
        OQA_CHECK(e->GetValue(&copy));
    const std::u16string_view value = own ? *own : std::u16string_view(copy);
    // The getters all run before the first write, so one that fails adds nothing to the buffer.
    EnumHolder operation, field;
    OQA_CHECK(e->GetOperation(&operation));
    OQA_CHECK(e->GetField(&field));
    WriteOperationHead(CacheTag::StringOperation, operation, field);
    WriteFolded(value);
    return oqa::sOk;
} catch (...) {
    return Fail();
}

oqa::result_t CacheWriteVisitor::VisitVersionOperation(IVersionOperationExpression* e) noexcept
    try {
    const oqa::Ptr<IExpressionData> data = oqa::TryQuery<IExpressionData>(e);
    // A borrowed pointer: it is used only while `data` is in scope, and null sends the code to the
    // getter's copy.
    const VersionValue* own = data ? data->Version() : nullptr;
    VersionValue copy;
    if (!own)
        OQA_CHECK(e->GetValue(&copy));
    const VersionValue& value = own ? *own : copy;
    EnumHolder operation, field;
    OQA_CHECK(e->GetOperation(&operation));
    OQA_CHECK(e->GetField(&field));
    WriteOperationHead(CacheTag::VersionOperation, operation, field);
    WriteVersion(value);
    return oqa::sOk;
} catch (...) {
    return Fail();
}

// The two Ptr objects hold the operands until both have been written, since WriteJunction gets
// only raw pointers.
template <class BinaryNode>
void CacheWriteVisitor::WriteBinary(BinaryNode* e, std::uint32_t tag) {
    oqa::Ptr<IExpression> left, right;
    OQA_CHECK(e->GetLeftExpression(left.Ref()));
    OQA_CHECK(e->GetRightExpression(right.Ref()));
    WriteJunction(tag, left.Get(), right.Get(), [this](IExpression* child) { ApplyChild(child); });
}

// A binary node: its tag, the offset of its right operand, then both operands.
template <class WriteChild>
void CacheWriteVisitor::WriteJunction(std::uint32_t tag, IExpression* left, IExpression* right,
                                      WriteChild&& writeChild) {
    // The guard covers both operands, so m_depth counts the junctions and negations currently open
    // rather than all nodes seen.
    const oqa::ExpressionDepthGuard level(m_depth);
    if (level.TooDeep())
        RefuseDepth();
    m_cursor.WriteUInt32(tag);
    // Example: a tag at 40 puts the slot at 44 and the left operand at 48. If the left takes 20
    // bytes, the right starts at 68 and 68 goes into the slot. The left needs no offset because it
    // always follows the slot.
    const std::uint32_t rightOffset = m_cursor.Position();
    m_cursor.Skip(4);
    writeChild(left);
    m_cursor.WriteUInt32At(rightOffset, m_cursor.Position());
    writeChild(right);
}

// The operand follows the tag directly, so no offset is stored. A negation uses up a depth level
// just as a junction does.
template <class WriteChild>
void CacheWriteVisitor::WriteNegation(IExpression* child, WriteChild&& writeChild) {
    const oqa::ExpressionDepthGuard level(m_depth);
    if (level.TooDeep())
        RefuseDepth();
    m_cursor.WriteUInt32(TagOf(CacheTag::Not));
    writeChild(child);
}

oqa::result_t CacheWriteVisitor::VisitAnd(IAndExpression* e) noexcept try {
    WriteBinary(e, TagOf(CacheTag::And));
    return oqa::sOk;
} catch (...) {
    return Fail();
}

oqa::result_t CacheWriteVisitor::VisitOr(IOrExpression* e) noexcept try {
    WriteBinary(e, TagOf(CacheTag::Or));
    return oqa::sOk;
} catch (...) {
    return Fail();
}

oqa::result_t CacheWriteVisitor::VisitNot(INotExpression* e) noexcept try {
    oqa::Ptr<IExpression> child;
    OQA_CHECK(e->GetExpression(child.Ref()));
    WriteNegation(child.Get(), [this](IExpression* operand) { ApplyChild(operand); });
    return oqa::sOk;
} catch (...) {
    return Fail();
}

oqa::result_t CacheWriteVisitor::VisitCategory(ICategoryExpression* e) noexcept try {
    m_cursor.WriteUInt32(TagOf(CacheTag::Category));
    oqa::Ptr<ICategory> category;
    OQA_CHECK(e->GetCategory(category.Ref()));
    CategoryId id;
    OQA_CHECK(category->GetId(&id));
    // Only the category's id is stored, as raw bytes without a length; its rules and texts are not
    // followed from here.
    m_cursor.WriteBytes(id.bytes);
    return oqa::sOk;
} catch (...) {
    return Fail();
}

oqa::result_t CacheWriteVisitor::VisitFileFlag(IFileFlagExpression*) noexcept try {
    m_cursor.WriteUInt32(TagOf(CacheTag::FileFlag));
    return oqa::sOk;
} catch (...) {
    return Fail();
}

template <class List>
void CacheWriteVisitor::WriteList(List* e, std::uint32_t tag) {
    EnumHolder field;
    OQA_CHECK(e->GetField(&field));
    // The holder is read before the tag is written, so an unreadable field adds nothing to the
    // buffer.
    const std::uint32_t fieldId = ReadHolder(field);
    m_cursor.WriteUInt32(tag);
    m_cursor.WriteUInt32(fieldId);
    // Both branches produce a count followed by folded members. This one learns the count by
    // enumerating; the one below has it from the vector's size beforehand.
    if (const oqa::Ptr<IExpressionData> data = oqa::TryQuery<IExpressionData>(e)) {
        WriteMembers(*data);
        return;
    }
    // Emptied so that values of an earlier list cannot end up in this one; the vector keeps its
    // capacity.
    m_values.clear();
    OQA_CHECK(e->GetValues(&m_values));
    m_cursor.WriteUInt32(static_cast<std::uint32_t>(m_values.size()));
    for (const std::u16string& value : m_values)
        WriteFolded(value);
}

oqa::result_t CacheWriteVisitor::VisitInList(IInListExpression* e) noexcept try {
    WriteList(e, TagOf(CacheTag::InList));
    return oqa::sOk;
} catch (...) {
    return Fail();
}

oqa::result_t CacheWriteVisitor::VisitNotInList(INotInListExpression* e) noexcept try {
    WriteList(e, TagOf(CacheTag::NotInList));
    return oqa::sOk;
} catch (...) {
    return Fail();
}

oqa::result_t CacheWriteVisitor::VisitNumberOperation(INumberOperationExpression* e) noexcept try {
    EnumHolder field, operation;
    std::uint32_t value = 0;
    OQA_CHECK(e->GetField(&field));
    OQA_CHECK(e->GetOperation(&operation));
    OQA_CHECK(e->GetValue(&value));
    WriteOperationHead(CacheTag::NumberOperation, operation, field);
    m_cursor.WriteUInt32(value);
    return oqa::sOk;
} catch (...) {
    return Fail();
}

template <class NaryNode>
void CacheWriteVisitor::WriteNary(NaryNode* e, std::uint32_t tag) {
    const auto apply = [this](IExpression* child) { ApplyChild(child); };
    if (const oqa::Ptr<IExpressionData> data = oqa::TryQuery<IExpressionData>(e)) {
        WriteOperands(data->Operands(), tag, apply);
        return;
    }
    // `children` owns the references behind the raw pointers in `operands`, so it has to outlive
    // the WriteOperands call.
    std::vector<oqa::Ptr<IExpression>> children;
    OQA_CHECK(e->GetExpressions(&children));
    std::vector<IExpression*> operands;
    operands.reserve(children.size());
    for (const oqa::Ptr<IExpression>& child : children)
        operands.push_back(child.Get());
    WriteOperands(operands, tag, apply);
}

template <class WriteChild>
void CacheWriteVisitor::WriteOperands(std::span<IExpression* const> children, std::uint32_t tag,
                                      WriteChild&& writeChild) {
    // This check has to precede the cast to 16 bits below, which would otherwise silently shorten
    // the count.
    if (children.size() > kMaxCacheOperands) {
        OQA_THROW_CODE_MSG(oqa::eInvalidArgument, "Too many operands for the cache file: " +
                                                      std::to_string(children.size()));
    }
    // A stored n-ary node needs two operands to be read back; one operand means the same
    // as the operand alone, so that is what the file gets.
    if (children.size() == 1) {
        writeChild(children.front());
        return;
    }
    // Taken only after the single-operand case, so a wrapper that is not written does not use up a
    // level.
    const oqa::ExpressionDepthGuard level(m_depth);
    if (level.TooDeep())
        RefuseDepth();
    // The operands' objects are asked for in one go, so that their loads from memory
    // overlap instead of each waiting for the one before.
    for (IExpression* const child : children)
        __builtin_prefetch(child);
    const auto count = static_cast<std::uint16_t>(children.size());
    m_cursor.WriteUInt32(tag);
    m_cursor.WriteUInt16(count);
    // Example: a tag at 100 puts the count at 104 and the slots at 106. Three operands need 12
    // bytes of slots, so the first operand starts at 118 and slot 0 holds 118.
    const std::uint32_t slots = m_cursor.Position();
    m_cursor.Skip(4u * count);
    // Each slot is filled as its operand starts: the bytes of a slot are in the buffer
    // already, and the file gets them only once the whole list is written.
    for (std::uint32_t i = 0; i < count; ++i) {
        m_cursor.WriteUInt32At(slots + 4 * i, m_cursor.Position());
        writeChild(children[i]);
    }
}

// ---- Arena trees: the same bytes as the visits above give for the same tree ----

void CacheWriteVisitor::WalkChild(IExpression* child) {
    if (!child)
        OQA_THROW_CODE(oqa::eNotInitialized);
    WalkArenaExpression(child, *this);
}

void CacheWriteVisitor::StringOperation(std::uint32_t operation, FieldId field,
                                        std::u16string_view value) {
    WriteHead(CacheTag::StringOperation, operation, field);
    WriteFolded(value);
}

void CacheWriteVisitor::VersionOperation(std::uint32_t operation, FieldId field,
                                         const VersionValue& value) {
    WriteHead(CacheTag::VersionOperation, operation, field);
    WriteVersion(value);
}

void CacheWriteVisitor::NumberOperation(std::uint32_t operation, FieldId field,
                                        std::uint32_t value) {
    WriteHead(CacheTag::NumberOperation, operation, field);
    m_cursor.WriteUInt32(value);
}

// The member count is known up front, so it goes out with the head and no slot has to be filled
// in, unlike in WriteMembers.
void CacheWriteVisitor::StringList(bool negated, FieldId field,
                                   std::span<const ListMember> members) {
    m_cursor.WriteUInt32s(TagOf(negated ? CacheTag::NotInList : CacheTag::InList), field,
                          static_cast<std::uint32_t>(members.size()));
    for (const ListMember& member : members)
        WriteFolded(member.Text());
}

// Two-operand nodes keep their own tags and layout; they are not turned into the n-ary form, whose
// tags and slots differ.
void CacheWriteVisitor::Binary(ArenaJunction junction, IExpression* left, IExpression* right) {
    WriteJunction(TagOf(junction == ArenaJunction::And ? CacheTag::And : CacheTag::Or), left, right,
                  [this](IExpression* child) { WalkChild(child); });
}

void CacheWriteVisitor::Not(IExpression* child) {
    WriteNegation(child, [this](IExpression* operand) { WalkChild(operand); });
}

// The single-operand rule of WriteOperands applies here too, so the AndN or OrN tag may not appear
// in the output at all.
void CacheWriteVisitor::Nary(ArenaJunction junction, std::span<IExpression* const> operands) {
    WriteOperands(operands, TagOf(junction == ArenaJunction::And ? CacheTag::AndN : CacheTag::OrN),
                  [this](IExpression* child) { WalkChild(child); });
}

oqa::result_t CacheWriteVisitor::VisitAndN(IAndNExpression* e) noexcept try {
    WriteNary(e, TagOf(CacheTag::AndN));
    return oqa::sOk;
} catch (...) {
    return Fail();
}

oqa::result_t CacheWriteVisitor::VisitOrN(IOrNExpression* e) noexcept try {
    WriteNary(e, TagOf(CacheTag::OrN));
    return oqa::sOk;
} catch (...) {
    return Fail();
}

}  // namespace fc::detail

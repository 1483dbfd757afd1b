#pragma once
// Expressions: the condition trees of rules, their visitor and their factory.
//
// Every expression is a reference-counted object, immutable once the factory has handed
// it out, so one tree may be visited by several threads at once (each with its own
// visitor). Consumers never test types: they pass a visitor to Apply and the expression
// calls back the visitor slot for its kind with its own interface pointer (borrowed for
// the call); Apply returns that visit method's result unchanged.
//
// Values that cross these interfaces: field ids and operation codes travel as EnumHolder,
// wide strings as std::u16string, lists as std::vector. Getters write their value into
// the out-parameter and return 0; getters of interface pointers hand out one reference.
// On failure an out-parameter is left unwritten.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "oqa/object.h"
#include "oqa/ptr.h"

namespace fc {

struct ICategory;

// The kind of value a file-info field holds; field ids are numbered within each kind.
enum class ValueKind : std::uint32_t {
    String = 0,
    Version = 1,
    Number = 2,
};

using FieldId = std::uint32_t;

// String field ids.
namespace string_field {
inline constexpr FieldId VendorName = 0;
inline constexpr FieldId ProductName = 1;
inline constexpr FieldId Hash = 2;  // "MD5" and "Hash"
inline constexpr FieldId FileName = 3;
inline constexpr FieldId FilePath = 4;
inline constexpr FieldId CertificateThumbprint = 5;
inline constexpr FieldId CertificatePublicKey = 6;
inline constexpr FieldId CertificateIssuer = 7;
inline constexpr FieldId CertificateSerial = 8;
inline constexpr FieldId PackageName = 9;
inline constexpr FieldId MarketCategory = 10;
inline constexpr FieldId CertificateSubject = 11;
inline constexpr FieldId FileMd5Hash = 12;
inline constexpr FieldId FileSha256Hash = 13;
inline constexpr FieldId Count = 14;
}  // namespace string_field

// Version field ids.
namespace version_field {
inline constexpr FieldId ProductVersion = 0;
inline constexpr FieldId FileVersion = 1;
inline constexpr FieldId OsVersion = 2;
inline constexpr FieldId Count = 3;
}  // namespace version_field

// Number field ids.
namespace number_field {
inline constexpr FieldId SignatureFlags = 0;
inline constexpr FieldId RepStatus = 1;
inline constexpr FieldId FileFormat = 2;
inline constexpr FieldId Domain = 3;
inline constexpr FieldId Count = 4;
}  // namespace number_field

// Operation codes as rules name them. String operation expressions hold 0..5, version
// operation expressions 0..9; number operation expressions hold a NumberOperation.
enum class OperationCode : std::uint32_t {
    Equal = 0,
    NotEqual = 1,
    Like = 2,
    Contains = 3,
    BeginsWith = 4,
    EndsWith = 5,
    Greater = 6,
    GreaterOrEqual = 7,
    Less = 8,
    LessOrEqual = 9,
    In = 10,
    NotIn = 11,
    FlagSetAll = 12,     // "FlagSet", "FlagSetAll"
    FlagNotSetAll = 13,  // "FlagNotSet", "FlagNotSetAll"
    FlagSetAny = 14,
    FlagNotSetAny = 15,
};

// The operation of a number operation expression (file value v, expression value x).
enum class NumberOperation : std::uint32_t {
    Equal = 0,          // v == x
    NotEqual = 1,       // v != x
    FlagSetAll = 2,     // every bit of x is set in v
    FlagNotSetAll = 3,  // no bit of x is set in v
    FlagSetAny = 4,     // at least one bit of x is set in v
    FlagNotSetAny = 5,  // at least one bit of x is not set in v
};

// A field id or an operation code with an initialized flag. The module reads a holder
// with a check: a holder whose flag is clear makes a factory method fail with
// 0x80000151. Holders that the module fills are always initialized.
struct EnumHolder {
    std::uint32_t value = 0;
    bool initialized = false;

    constexpr EnumHolder() noexcept = default;
    constexpr explicit EnumHolder(std::uint32_t v) noexcept : value(v), initialized(true) {}
    constexpr explicit EnumHolder(OperationCode v) noexcept
        : EnumHolder(static_cast<std::uint32_t>(v)) {}
    constexpr explicit EnumHolder(NumberOperation v) noexcept
        : EnumHolder(static_cast<std::uint32_t>(v)) {}

    friend constexpr bool operator==(const EnumHolder&, const EnumHolder&) = default;
};

// The value of a version operation: the first four numbers of the text (missing ones 0),
// the text after the last number read, and the whole text unchanged.
struct VersionValue {
    std::array<std::uint32_t, 4> components{};
    std::u16string tail;
    std::u16string text;

    friend bool operator==(const VersionValue&, const VersionValue&) = default;
};

using ByteString = std::vector<std::uint8_t>;

struct IExpressionVisitor2;
struct IExpressionVisitor3;

// The common interface of every expression kind except the two byte-string lists.
// Children of And, Or and Not are always obtained as IExpression.
struct IExpression : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x5D7177A5;
    // Calls the visitor slot of the expression's kind; returns that slot's result.
    virtual oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept = 0;  // slot 3

protected:
    ~IExpression() = default;
};

// IExpression with a second Apply that behaves exactly like the first. Answered by AndN
// and OrN at their primary interface pointer.
struct IExpression2 : IExpression {
    static constexpr oqa::InterfaceId Id = 0xBC34981D;
    using Extends = IExpression;
    virtual oqa::result_t Apply2(IExpressionVisitor2* visitor) noexcept = 0;  // slot 4

protected:
    ~IExpression2() = default;
};

// Kind: visitor slot 3. This interface has no id of its own: the object answers only
// IExpression's, so never query an unknown expression for it; the kind is known only
// through Apply.
struct IStringOperationExpression : IExpression {
    static constexpr oqa::InterfaceId Id = IExpression::Id;
    virtual oqa::result_t GetField(EnumHolder* field) noexcept = 0;          // slot 4
    virtual oqa::result_t GetOperation(EnumHolder* operation) noexcept = 0;  // slot 5
    virtual oqa::result_t GetValue(std::u16string* value) noexcept = 0;      // slot 6

protected:
    ~IStringOperationExpression() = default;
};

// Kind: visitor slot 4. Note the slot order: the value comes before the operation.
struct IVersionOperationExpression : IExpression {
    static constexpr oqa::InterfaceId Id = 0x33A0D09D;
    using Extends = IExpression;
    virtual oqa::result_t GetField(EnumHolder* field) noexcept = 0;          // slot 4
    virtual oqa::result_t GetValue(VersionValue* value) noexcept = 0;        // slot 5
    virtual oqa::result_t GetOperation(EnumHolder* operation) noexcept = 0;  // slot 6

protected:
    ~IVersionOperationExpression() = default;
};

// Kind: visitor slot 12. No id of its own, like IStringOperationExpression.
struct INumberOperationExpression : IExpression {
    static constexpr oqa::InterfaceId Id = IExpression::Id;
    virtual oqa::result_t GetField(EnumHolder* field) noexcept = 0;  // slot 4
    // The NumberOperation.
    virtual oqa::result_t GetOperation(EnumHolder* operation) noexcept = 0;  // slot 5
    virtual oqa::result_t GetValue(std::uint32_t* value) noexcept = 0;       // slot 6

protected:
    ~INumberOperationExpression() = default;
};

// Two-operand And (visitor slot 5). A null child gives 0x8000006B; a child that does not
// answer IExpression gives 0x80000001.
struct IAndExpression : IExpression {
    static constexpr oqa::InterfaceId Id = 0xDAADB38E;
    using Extends = IExpression;
    virtual oqa::result_t GetLeftExpression(IExpression** left) noexcept = 0;    // slot 4
    virtual oqa::result_t GetRightExpression(IExpression** right) noexcept = 0;  // slot 5

protected:
    ~IAndExpression() = default;
};

// Two-operand Or (visitor slot 6); getters as IAndExpression.
struct IOrExpression : IExpression {
    static constexpr oqa::InterfaceId Id = 0x75B80F71;
    using Extends = IExpression;
    virtual oqa::result_t GetLeftExpression(IExpression** left) noexcept = 0;    // slot 4
    virtual oqa::result_t GetRightExpression(IExpression** right) noexcept = 0;  // slot 5

protected:
    ~IOrExpression() = default;
};

// Not (visitor slot 7). A null child gives 0x8000006B.
struct INotExpression : IExpression {
    static constexpr oqa::InterfaceId Id = 0xC88EEE1F;
    using Extends = IExpression;
    virtual oqa::result_t GetExpression(IExpression** child) noexcept = 0;  // slot 4

protected:
    ~INotExpression() = default;
};

// True for a file whose record lists the category's id (visitor slot 8). A null
// category gives 0x8000006B.
struct ICategoryExpression : IExpression {
    static constexpr oqa::InterfaceId Id = 0xDD06F022;
    using Extends = IExpression;
    virtual oqa::result_t GetCategory(ICategory** category) noexcept = 0;  // slot 4

protected:
    ~ICategoryExpression() = default;
};

// True for a file whose record has its flag set (visitor slot 9). Apply only.
struct IFileFlagExpression : IExpression {
    static constexpr oqa::InterfaceId Id = 0x55CE2B4C;
    using Extends = IExpression;

protected:
    ~IFileFlagExpression() = default;
};

// String In-list (visitor slot 10): a set of wide strings, exact case-sensitive
// comparison, duplicates collapsed, no defined order.
struct IInListExpression : IExpression {
    static constexpr oqa::InterfaceId Id = 0x49C706EA;
    using Extends = IExpression;
    virtual oqa::result_t GetField(EnumHolder* field) noexcept = 0;  // slot 4
    // Appends a copy of every member, in the set's order.
    virtual oqa::result_t GetValues(std::vector<std::u16string>* values) noexcept = 0;  // slot 5
    // 0 when `value` is a member, 1 when it is not. Constant time, allocates nothing.
    virtual oqa::result_t Contains(std::u16string_view value) noexcept = 0;  // slot 6

protected:
    ~IInListExpression() = default;
};

// String NotIn-list (visitor slot 11). Contains answers membership exactly as for the
// In-list; the negation is the visitor's.
struct INotInListExpression : IExpression {
    static constexpr oqa::InterfaceId Id = 0x2EED7FF2;
    using Extends = IExpression;
    virtual oqa::result_t GetField(EnumHolder* field) noexcept = 0;                     // slot 4
    virtual oqa::result_t GetValues(std::vector<std::u16string>* values) noexcept = 0;  // slot 5
    virtual oqa::result_t Contains(std::u16string_view value) noexcept = 0;             // slot 6

protected:
    ~INotInListExpression() = default;
};

// The n-ary nodes live at the object's second interface pointer (the factory hands it
// out); the primary pointer is IExpression2, which QueryInterface for IExpression and
// IExpression2 returns. Both lead to one object with one reference count. Apply through
// either pointer passes this second pointer to the visitor.
//
// AndN: visitor slot 13.
struct IAndNExpression : IExpression {
    static constexpr oqa::InterfaceId Id = 0x60C73221;
    // Replaces *children with the children in creation order, each with a reference.
    virtual oqa::result_t GetExpressions(
        std::vector<oqa::Ptr<IExpression>>* children) noexcept = 0;  // slot 4

protected:
    ~IAndNExpression() = default;
};

// OrN: visitor slot 14; as IAndNExpression.
struct IOrNExpression : IExpression {
    static constexpr oqa::InterfaceId Id = 0x4D6AC810;
    virtual oqa::result_t GetExpressions(
        std::vector<oqa::Ptr<IExpression>>* children) noexcept = 0;  // slot 4

protected:
    ~IOrNExpression() = default;
};

// Byte-string In-list (visitor slot 15). Answers only its own id: it is no IExpression
// and cannot be a child of And, Or or Not. Apply and Apply2 forward to Apply3. The
// visitor must implement IExpressionVisitor3. The module itself never creates one.
struct IBytesInListExpression : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x2E65DD6B;
    virtual oqa::result_t Apply(IExpressionVisitor3* visitor) noexcept = 0;   // slot 3
    virtual oqa::result_t Apply2(IExpressionVisitor3* visitor) noexcept = 0;  // slot 4
    virtual oqa::result_t Apply3(IExpressionVisitor3* visitor) noexcept = 0;  // slot 5
    virtual oqa::result_t GetField(EnumHolder* field) noexcept = 0;           // slot 6
    // Copies of the members in unsigned byte-wise order, a proper prefix first.
    virtual oqa::result_t GetValues(std::vector<ByteString>* values) noexcept = 0;  // slot 7
    // Binary search: 0 when `value` is a member, 1 when it is not.
    virtual oqa::result_t Match(std::span<const std::uint8_t> value) noexcept = 0;  // slot 8

protected:
    ~IBytesInListExpression() = default;
};

// Byte-string NotIn-list (visitor slot 16). Match: 1 when a member, 0 when not.
struct IBytesNotInListExpression : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x7FE61BFF;
    virtual oqa::result_t Apply(IExpressionVisitor3* visitor) noexcept = 0;         // slot 3
    virtual oqa::result_t Apply2(IExpressionVisitor3* visitor) noexcept = 0;        // slot 4
    virtual oqa::result_t Apply3(IExpressionVisitor3* visitor) noexcept = 0;        // slot 5
    virtual oqa::result_t GetField(EnumHolder* field) noexcept = 0;                 // slot 6
    virtual oqa::result_t GetValues(std::vector<ByteString>* values) noexcept = 0;  // slot 7
    virtual oqa::result_t Match(std::span<const std::uint8_t> value) noexcept = 0;  // slot 8

protected:
    ~IBytesNotInListExpression() = default;
};

// The visitor. Each visit method receives the visited expression borrowed for the call
// and returns a result code that Apply returns unchanged. A visitor belongs to one call
// on one thread. Reference-counted visitors answer Id; visitors living on the stack do
// nothing in AddRef/Release (returning 1) and answer 0x80000043 to QueryInterface.
struct IExpressionVisitor : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x98A5F503;
    virtual oqa::result_t VisitStringOperation(
        IStringOperationExpression* e) noexcept = 0;  // slot 3
    virtual oqa::result_t VisitVersionOperation(
        IVersionOperationExpression* e) noexcept = 0;                            // slot 4
    virtual oqa::result_t VisitAnd(IAndExpression* e) noexcept = 0;              // slot 5
    virtual oqa::result_t VisitOr(IOrExpression* e) noexcept = 0;                // slot 6
    virtual oqa::result_t VisitNot(INotExpression* e) noexcept = 0;              // slot 7
    virtual oqa::result_t VisitCategory(ICategoryExpression* e) noexcept = 0;    // slot 8
    virtual oqa::result_t VisitFileFlag(IFileFlagExpression* e) noexcept = 0;    // slot 9
    virtual oqa::result_t VisitInList(IInListExpression* e) noexcept = 0;        // slot 10
    virtual oqa::result_t VisitNotInList(INotInListExpression* e) noexcept = 0;  // slot 11
    virtual oqa::result_t VisitNumberOperation(
        INumberOperationExpression* e) noexcept = 0;  // slot 12

protected:
    ~IExpressionVisitor() = default;
};

// Adds the n-ary nodes. Every visitor of the module implements this one. No id of its
// own: a reference-counted visitor answers IExpressionVisitor's.
struct IExpressionVisitor2 : IExpressionVisitor {
    static constexpr oqa::InterfaceId Id = IExpressionVisitor::Id;
    using Extends = IExpressionVisitor;
    virtual oqa::result_t VisitAndN(IAndNExpression* e) noexcept = 0;  // slot 13
    virtual oqa::result_t VisitOrN(IOrNExpression* e) noexcept = 0;    // slot 14

protected:
    ~IExpressionVisitor2() = default;
};

// Adds the byte-string lists.
struct IExpressionVisitor3 : IExpressionVisitor2 {
    static constexpr oqa::InterfaceId Id = IExpressionVisitor::Id;
    using Extends = IExpressionVisitor2;
    virtual oqa::result_t VisitBytesInList(IBytesInListExpression* e) noexcept = 0;  // slot 15
    virtual oqa::result_t VisitBytesNotInList(
        IBytesNotInListExpression* e) noexcept = 0;  // slot 16

protected:
    ~IExpressionVisitor3() = default;
};

// The expression factory, obtained from ICategoryFactory::CreateExpressionFactory. All
// three versions are answered at its one interface pointer. Every method creates a new
// expression, stores it (one reference) in the last argument and returns 0. Holders are
// read with their check; interface pointers passed in are borrowed and the expression
// takes its own reference (null allowed and kept); strings, versions and lists are
// copied. Nothing else is checked: empty lists and codes out of range are stored as
// given. No method lets an exception escape: a failure returns its code (an
// uninitialized holder 0x80000151, exhausted memory 0x80000041) and leaves the
// out-parameter unwritten. Thread-safe.
struct IExpressionFactory : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0xCAEAF8D5;
    virtual oqa::result_t CreateStringOperationExpression(
        EnumHolder operation, EnumHolder field, std::u16string_view value,
        IExpression** expression) noexcept = 0;  // slot 3
    virtual oqa::result_t CreateVersionOperationExpression(
        EnumHolder operation, EnumHolder field, const VersionValue& value,
        IExpression** expression) noexcept = 0;  // slot 4
    virtual oqa::result_t CreateCategoryExpression(
        ICategory* category,
        IExpression** expression) noexcept = 0;  // slot 5
    virtual oqa::result_t CreateAndExpression(IExpression* left, IExpression* right,
                                              IExpression** expression) noexcept = 0;  // slot 6
    virtual oqa::result_t CreateOrExpression(IExpression* left, IExpression* right,
                                             IExpression** expression) noexcept = 0;  // slot 7
    virtual oqa::result_t CreateNotExpression(IExpression* child,
                                              IExpression** expression) noexcept = 0;  // slot 8
    virtual oqa::result_t CreateFileFlagExpression(
        IExpression** expression) noexcept = 0;  // slot 9
    virtual oqa::result_t CreateInListExpression(EnumHolder field,
                                                 const std::vector<std::u16string>& values,
                                                 IExpression** expression) noexcept = 0;  // slot 10
    virtual oqa::result_t CreateNotInListExpression(
        EnumHolder field, const std::vector<std::u16string>& values,
        IExpression** expression) noexcept = 0;  // slot 11
    // `operation` holds a NumberOperation.
    virtual oqa::result_t CreateNumberOperationExpression(
        EnumHolder operation, EnumHolder field, std::uint32_t value,
        IExpression** expression) noexcept = 0;  // slot 12

protected:
    ~IExpressionFactory() = default;
};

struct IExpressionFactory2 : IExpressionFactory {
    static constexpr oqa::InterfaceId Id = 0xECA672AE;
    using Extends = IExpressionFactory;
    // The children are kept in the given order (null entries and an empty list too).
    // *expression receives the second interface pointer.
    virtual oqa::result_t CreateAndNExpression(
        const std::vector<oqa::Ptr<IExpression>>& children,
        IAndNExpression** expression) noexcept = 0;  // slot 13
    virtual oqa::result_t CreateOrNExpression(const std::vector<oqa::Ptr<IExpression>>& children,
                                              IOrNExpression** expression) noexcept = 0;  // slot 14

protected:
    ~IExpressionFactory2() = default;
};

struct IExpressionFactory3 : IExpressionFactory2 {
    static constexpr oqa::InterfaceId Id = 0x9BA14238;
    using Extends = IExpressionFactory2;
    // The list is sorted (unsigned byte-wise) and duplicates dropped.
    virtual oqa::result_t CreateBytesInListExpression(
        EnumHolder field, const std::vector<ByteString>& values,
        IBytesInListExpression** expression) noexcept = 0;  // slot 15
    virtual oqa::result_t CreateBytesNotInListExpression(
        EnumHolder field, const std::vector<ByteString>& values,
        IBytesNotInListExpression** expression) noexcept = 0;  // slot 16

protected:
    ~IExpressionFactory3() = default;
};

}  // namespace fc

#pragma once
// Borrowed access to the data of the module's own expressions, for the cache writer: it
// reads values, list members and operands in place instead of copying them out through
// the public getters. The id is the module's own and no public interface: an expression
// made elsewhere does not answer it and is read through its public getters alone.
//
// What an expression does not hold is empty (no value, no members, no operands). Views
// stay valid while the expression lives; it never changes.

#include <optional>
#include <span>
#include <string_view>

#include "fc/expression.h"
#include "oqa/object.h"

namespace fc::detail {

struct IExpressionData : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x7E3D5A01;
    // String operation: its value; any other kind: nothing.
    virtual std::optional<std::u16string_view> StringValue() noexcept = 0;
    // Version operation: its value; any other kind: null.
    virtual const VersionValue* Version() noexcept = 0;
    // In and NotIn lists: calls `visit(context, member)` for every member, in the set's
    // order; any other kind: no call.
    virtual void VisitMembers(void (*visit)(void* context, std::u16string_view member),
                              void* context) noexcept = 0;
    // AndN and OrN: the operands as given at creation (null entries possible); any other
    // kind: empty.
    virtual std::span<IExpression* const> Operands() noexcept = 0;

protected:
    ~IExpressionData() = default;
};

// IExpressionData with every answer empty; an expression overrides what it holds.
struct ExpressionData : IExpressionData {
    std::optional<std::u16string_view> StringValue() noexcept override { return std::nullopt; }
    const VersionValue* Version() noexcept override { return nullptr; }
    void VisitMembers(void (*)(void*, std::u16string_view), void*) noexcept override {}
    std::span<IExpression* const> Operands() noexcept override { return {}; }

protected:
    ~ExpressionData() = default;
};

}  // namespace fc::detail

// Membership tests: string lists over a hash set (rules/shared_expressions.h), byte-string
// lists over a sorted list.

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

#include "framework/errors.h"
#include "framework/object_model.h"
#include "framework/out_param.h"
#include "rules/expression_data.h"
#include "rules/expressions.h"
#include "rules/shared_expressions.h"

namespace fc {
namespace {

// std::vector<uint8_t> compares unsigned byte-wise with a proper prefix first.
std::vector<ByteString> SortedDistinct(std::vector<ByteString> values) {
    // Sorting has to come first, because unique drops only neighbouring duplicates and IsMember
    // later searches by halves. For example {03}, {01 02}, {01}, {03} becomes {01}, {01 02}, {03}.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    // The list does not change after construction, so spare capacity would only waste memory.
    values.shrink_to_fit();
    return values;
}

// Must order byte strings exactly as the sort in SortedDistinct does. With a different order the
// binary search could miss members that are present.
bool LessBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Holds what the two byte-list tests share. Derived supplies Apply3, which names the visitor
// method, and Match, which decides what membership means.
template <class Derived, class Interface>
class BytesListExpression : public oqa::Object<Derived, Interface> {
public:
    BytesListExpression(oqa::ITracer* tracer, FieldId field, std::vector<ByteString> values)
        : m_tracer(tracer), m_field(field), m_values(SortedDistinct(std::move(values))) {}

    // Apply and Apply2 both end in Apply3, so a visitor reaches the same method whichever entry
    // point the caller uses.
    oqa::result_t Apply(IExpressionVisitor3* visitor) noexcept override {
        return this->Apply3(visitor);
    }
    oqa::result_t Apply2(IExpressionVisitor3* visitor) noexcept override {
        return this->Apply3(visitor);
    }
    oqa::result_t GetField(EnumHolder* field) noexcept override {
        return oqa::StoreOut(field, EnumHolder(m_field));
    }
    // Copying the list can run out of memory, and the function is noexcept, so the exception is
    // turned into a result code here. The tracer is kept for this handler.
    oqa::result_t GetValues(std::vector<ByteString>* values) noexcept override try {
        return oqa::StoreOut(values, m_values);
    }
    OQA_CATCH_RETURN(m_tracer.Get())

protected:
    bool IsMember(std::span<const std::uint8_t> value) const noexcept {
        // lower_bound gives the first member not less than the value, which need not be the value
        // itself. With members {01} and {03}, searching {02} stops at {03} and the comparison
        // below rejects it; searching {04} reaches the end, which must be tested before the
        // iterator is read.
        const auto found =
            std::lower_bound(m_values.begin(), m_values.end(), value,
                             [](const ByteString& member, std::span<const std::uint8_t> v) {
                                 return LessBytes(member, v);
                             });
        return found != m_values.end() && std::ranges::equal(*found, value);
    }

private:
    const oqa::Ptr<oqa::ITracer> m_tracer;
    const FieldId m_field;
    // Sorted and without duplicates from construction on; const keeps that order, which IsMember
    // depends on.
    const std::vector<ByteString> m_values;
};

class BytesInListExpression final
    : public BytesListExpression<BytesInListExpression, IBytesInListExpression> {
public:
    using BytesListExpression::BytesListExpression;
    oqa::result_t Apply3(IExpressionVisitor3* visitor) noexcept override {
        return visitor->VisitBytesInList(this);
    }
    // The answer travels in the result code: sOk for a match, sFalse for none. An empty list
    // matches nothing.
    oqa::result_t Match(std::span<const std::uint8_t> value) noexcept override {
        return IsMember(value) ? oqa::sOk : oqa::sFalse;
    }
};

class BytesNotInListExpression final
    : public BytesListExpression<BytesNotInListExpression, IBytesNotInListExpression> {
public:
    using BytesListExpression::BytesListExpression;
    oqa::result_t Apply3(IExpressionVisitor3* visitor) noexcept override {
        return visitor->VisitBytesNotInList(this);
    }
    // The exact opposite of BytesInListExpression, so an empty list matches every value.
    oqa::result_t Match(std::span<const std::uint8_t> value) noexcept override {
        return IsMember(value) ? oqa::sFalse : oqa::sOk;
    }
};

}  // namespace

oqa::Ptr<IExpression> MakeInListExpression(oqa::ITracer* tracer, FieldId field,
                                           const std::vector<std::u16string>& values) {
    // The text set is built from the values before the node exists, so the caller's vector is no
    // longer needed afterwards.
    return oqa::MakeObject<detail::InListExpression<detail::HeapForm>>(
        detail::HeapContext{}, field, detail::HeapTextSet(tracer, values));
}

oqa::Ptr<IExpression> MakeNotInListExpression(oqa::ITracer* tracer, FieldId field,
                                              const std::vector<std::u16string>& values) {
    return oqa::MakeObject<detail::NotInListExpression<detail::HeapForm>>(
        detail::HeapContext{}, field, detail::HeapTextSet(tracer, values));
}

oqa::Ptr<IBytesInListExpression> MakeBytesInListExpression(oqa::ITracer* tracer, FieldId field,
                                                           std::vector<ByteString> values) {
    // Moving hands the caller's buffer on to the sorting step without copying the byte strings.
    return oqa::MakeObject<BytesInListExpression>(tracer, field, std::move(values));
}

oqa::Ptr<IBytesNotInListExpression> MakeBytesNotInListExpression(oqa::ITracer* tracer,
                                                                 FieldId field,
                                                                 std::vector<ByteString> values) {
    return oqa::MakeObject<BytesNotInListExpression>(tracer, field, std::move(values));
}

}  // namespace fc

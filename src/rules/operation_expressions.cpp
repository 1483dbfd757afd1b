// The leaf expressions that compare one field with one value.

#include <utility>

#include "oqa/errors.h"
#include "oqa/object_model.h"
#include "oqa/out_param.h"
#include "rules/expression_data.h"
#include "rules/expressions.h"

namespace fc {
namespace {

class StringOperationExpression final
    : public oqa::Object<StringOperationExpression, IStringOperationExpression,
                         detail::ExpressionData> {
public:
    StringOperationExpression(std::uint32_t operation, FieldId field, std::u16string value)
        : m_field(field), m_operation(operation), m_value(std::move(value)) {}

    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitStringOperation(this);
    }
    oqa::result_t GetField(EnumHolder* field) noexcept override {
        return oqa::StoreOut(field, EnumHolder(m_field));
    }
    oqa::result_t GetOperation(EnumHolder* operation) noexcept override {
        return oqa::StoreOut(operation, EnumHolder(m_operation));
    }
    oqa::result_t GetValue(std::u16string* value) noexcept override try {
        return oqa::StoreOut(value, m_value);
    }
    OQA_CATCH_RETURN(nullptr)
    std::optional<std::u16string_view> StringValue() noexcept override { return m_value; }

private:
    const FieldId m_field;
    const std::uint32_t m_operation;
    const std::u16string m_value;
};

class VersionOperationExpression final
    : public oqa::Object<VersionOperationExpression, IVersionOperationExpression,
                         detail::ExpressionData> {
public:
    VersionOperationExpression(std::uint32_t operation, FieldId field, VersionValue value)
        : m_field(field), m_operation(operation), m_value(std::move(value)) {}

    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitVersionOperation(this);
    }
    oqa::result_t GetField(EnumHolder* field) noexcept override {
        return oqa::StoreOut(field, EnumHolder(m_field));
    }
    oqa::result_t GetValue(VersionValue* value) noexcept override try {
        return oqa::StoreOut(value, m_value);
    }
    OQA_CATCH_RETURN(nullptr)
    const VersionValue* Version() noexcept override { return &m_value; }
    oqa::result_t GetOperation(EnumHolder* operation) noexcept override {
        return oqa::StoreOut(operation, EnumHolder(m_operation));
    }

private:
    const FieldId m_field;
    const std::uint32_t m_operation;
    const VersionValue m_value;
};

class NumberOperationExpression final
    : public oqa::Object<NumberOperationExpression, INumberOperationExpression> {
public:
    NumberOperationExpression(std::uint32_t operation, FieldId field, std::uint32_t value)
        : m_field(field), m_operation(operation), m_value(value) {}

    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitNumberOperation(this);
    }
    oqa::result_t GetField(EnumHolder* field) noexcept override {
        return oqa::StoreOut(field, EnumHolder(m_field));
    }
    oqa::result_t GetOperation(EnumHolder* operation) noexcept override {
        return oqa::StoreOut(operation, EnumHolder(m_operation));
    }
    oqa::result_t GetValue(std::uint32_t* value) noexcept override {
        return oqa::StoreOut(value, m_value);
    }

private:
    const FieldId m_field;
    const std::uint32_t m_operation;
    const std::uint32_t m_value;
};

}  // namespace

oqa::Ptr<IExpression> MakeStringOperationExpression(std::uint32_t operation, FieldId field,
                                                    std::u16string value) {
    return oqa::MakeObject<StringOperationExpression>(operation, field, std::move(value));
}

oqa::Ptr<IExpression> MakeVersionOperationExpression(std::uint32_t operation, FieldId field,
                                                     VersionValue value) {
    return oqa::MakeObject<VersionOperationExpression>(operation, field, std::move(value));
}

oqa::Ptr<IExpression> MakeNumberOperationExpression(std::uint32_t operation, FieldId field,
                                                    std::uint32_t value) {
    return oqa::MakeObject<NumberOperationExpression>(operation, field, value);
}

}  // namespace fc

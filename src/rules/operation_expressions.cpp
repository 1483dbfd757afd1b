// The leaf expressions that compare one field with one value.

#include <utility>

#include "framework/object_model.h"
#include "rules/expressions.h"
#include "rules/shared_expressions.h"

namespace fc {

using detail::HeapContext;
using detail::HeapForm;

// The text is taken by value and moved on, so a caller that moves its string in causes no copy at
// this level. The operation and field numbers go to the constructor as they came, unchecked here.
oqa::Ptr<IExpression> MakeStringOperationExpression(std::uint32_t operation, FieldId field,
                                                    std::u16string value) {
    return oqa::MakeObject<detail::StringOperationExpression<HeapForm>>(HeapContext{}, operation,
                                                                        field, std::move(value));
}

// A VersionValue is moved along in the same way as the text above.
oqa::Ptr<IExpression> MakeVersionOperationExpression(std::uint32_t operation, FieldId field,
                                                     VersionValue value) {
    return oqa::MakeObject<detail::VersionOperationExpression<HeapForm>>(HeapContext{}, operation,
                                                                         field, std::move(value));
}

// The value is already a number here; parsing text and resolving aliases must happen before the
// call.
oqa::Ptr<IExpression> MakeNumberOperationExpression(std::uint32_t operation, FieldId field,
                                                    std::uint32_t value) {
    return oqa::MakeObject<detail::NumberOperationExpression<HeapForm>>(HeapContext{}, operation,
                                                                        field, value);
}

}  // namespace fc
